// "Lagre sikkerhetskopi" and "Gjenopprett sikkerhetskopi" of the backup panel. Saving writes
// every pending change first, then asks the program for a copy of the database where the user
// chooses; restoring asks first, replaces the database through the PC-sync storage's restore
// (which holds the page's writes back meanwhile) and reloads the page so that it loads the
// restored state. A page of the other window reloads when the program says a restore is done.
// Publishes: nothing; sends quorvalinde-backup-saving and quorvalinde-backup-saved on window.
(function installBackupTransfer() {
  const names = quorvalindePage.takes("inline/backup-transfer.js", [
    "stevnePcSyncStorage", "quorvalindePersistSqliteState", "holdSqliteWritesFor", "stopSqliteWrites",
  ]);
  const errorText = (failure) => (typeof failure === "string" ? failure : failure?.message ?? String(failure));
  const status = document.getElementById("backupStatus");
  const show = (text) => { status.textContent = text; };
  const reloadDelayMs = 600;
  const restoredEvent = "quorvalinde-backup-restored";

  async function saveBackup() {
    window.dispatchEvent(new Event(quorvalindePage.events.backupSaving));
    if (!window.quorvalindeDesktop) {
      show("Sikkerhetskopi er tilgjengelig i den lokale desktop-utgaven.");
      return;
    }
    show("Lagrer gjeldende data …");
    try {
      const persist = names.read("quorvalindePersistSqliteState");
      if (typeof persist === "function") {
        try {
          await persist();
        } catch (_) {
          // A failed save does not stop the copy; what the database holds is copied.
        }
      }
      const path = await quorvalindePage.invoke("export_local_backup", {});
      if (path === null || path === undefined) {
        show("Lagring avbrutt.");
        return;
      }
      show(`Sikkerhetskopi lagret: ${path}`);
      window.dispatchEvent(new CustomEvent(quorvalindePage.events.backupSaved, { detail: { path } }));
    } catch (failure) {
      show(`Kunne ikke lagre sikkerhetskopi: ${errorText(failure)}`);
    }
  }

  // Until the PC-sync storage is there, the restore holds the page's writes back itself: no
  // write while another is on its way or the command runs, and none after a restore until the
  // page has reloaded.
  function restoreHoldingWrites(invoke) {
    return names.call("holdSqliteWritesFor", () => invoke("import_local_backup", {}));
  }

  function restoreThroughStorage(invoke) {
    const storage = names.read("stevnePcSyncStorage");
    if (storage && typeof storage.restore === "function") return storage.restore(invoke);
    return restoreHoldingWrites(invoke);
  }

  async function restoreBackup() {
    if (!window.quorvalindeDesktop) {
      show("Gjenoppretting er tilgjengelig i den lokale desktop-utgaven.");
      return;
    }
    const confirmed = window.confirm(
      "Gjenopprette fra sikkerhetskopi? Dagens database erstattes. En kopi av dagens database lagres automatisk først.",
    );
    if (!confirmed) return;
    show("Velg sikkerhetskopi …");
    try {
      const path = await restoreThroughStorage((command, args) => quorvalindePage.invoke(command, args));
      if (path === null || path === undefined) {
        show("Gjenoppretting avbrutt.");
        return;
      }
      show("Sikkerhetskopien er gjenopprettet. Programmet lastes inn på nytt …");
      setTimeout(() => window.location.reload(), reloadDelayMs);
    } catch (failure) {
      show(`Kunne ikke gjenopprette sikkerhetskopi: ${errorText(failure)}`);
    }
  }

  document.getElementById("exportLocalBackup").addEventListener("click", () => { saveBackup(); });
  document.getElementById("importLocalBackup").addEventListener("click", () => { restoreBackup(); });

  // The other window's page holds the old state: it stops writing and reloads from the
  // restored database. The window that asked reloads on its own, after its message.
  const desktop = window.quorvalindeDesktop;
  if (desktop && typeof desktop.listen === "function") {
    desktop.listen(restoredEvent, (message) => {
      if (message?.payload?.window === desktop.windowLabel) return;
      names.call("stopSqliteWrites");
      window.location.reload();
    }).catch((failure) => console.warn("Kunne ikke lytte etter gjenoppretting.", failure));
  }
})();
