// The backup panel of the settings view ("Sikkerhetskopi"): its menu entry right after
// "Konto", the panel's own rows, the list of the automatic copies and the button that opens
// their folder. The export and restore handlers, the online backup and the local reset put
// their rows and behaviour into this panel from their own scripts, finding them by id.
// Publishes: backupSettingsButton, backupPanel, refreshAutomaticBackups.
"use strict";
const { backupSettingsButton, backupPanel, refreshAutomaticBackups } = (function buildBackupPanel() {
  const names = quorvalindePage.takes("inline/backup-panel.js", [
    "accountSettingsButton", "showOnlySettingsPanel", "placeSettingsEntry",
  ]);
  const errorText = (failure) => (typeof failure === "string" ? failure : failure?.message ?? String(failure));
  const megabytes = (sizeBytes) => (Number(sizeBytes) / (1024 * 1024))
    .toLocaleString("nb-NO", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

  const { element } = quorvalindePage;

  function settingRow(title, text) {
    const row = element("div", { className: "setting-row" });
    row.append(element("h3", { text: title }), element("p", { className: "id", text }));
    return row;
  }

  function button(id, text, className) {
    const node = element("button", { id, className, text });
    node.type = "button";
    return node;
  }

  const panel = element("div", { id: "backup", className: "setting-panel hidden" });
  const exportRow = settingRow(
    "Eksporter sikkerhetskopi og Gjenopprett sikkerhetskopi",
    "Lagre en sikkerhetskopi der du ønsker på PC-en, eller gjenopprett fra en tidligere kopi. Ved gjenoppretting erstattes den lokale databasen, og en kopi av dagens database lagres automatisk først.",
  );
  const exportActions = element("div", { className: "detail-actions" });
  exportActions.append(
    button("exportLocalBackup", "Lagre sikkerhetskopi", "primary"),
    button("importLocalBackup", "Gjenopprett sikkerhetskopi", "primary"),
  );
  exportRow.append(exportActions);

  const copiesRow = settingRow(
    "Lokale automatiske kopier",
    "Viser de ti siste automatiske kopiene som opprettes når appen lukkes.",
  );
  const copiesActions = element("div", { className: "detail-actions" });
  const refreshButton = button("refreshAutomaticBackups", "Oppdater oversikt");
  const openFolderButton = button("openAutomaticBackupFolder", "Åpne backupmappe");
  copiesActions.append(refreshButton, openFolderButton);
  const list = element("ul", { id: "automaticBackupList", className: "backup-list" });
  copiesRow.append(copiesActions, list);

  const status = element("p", { id: "backupStatus", className: "note" });
  status.setAttribute("role", "status");

  panel.append(
    element("h2", { text: "Sikkerhetskopi" }),
    element("p", { className: "intro", text: "Ta vare på hele den lokale databasen med utøvere, stevner, påmeldinger og resultater." }),
    settingRow(
      "Automatisk sikkerhetskopi",
      "Når programmet avsluttes, lagres en automatisk kopi lokalt. De ti nyeste automatiske kopiene beholdes.",
    ),
    exportRow,
    copiesRow,
    status,
  );

  function showLines(lines) {
    list.replaceChildren(...lines.map((line) => element("li", { text: line })));
  }

  async function refresh() {
    const pending = quorvalindePage.invoke("list_automatic_backups", {});
    if (!pending) {
      showLines(["Oversikten er tilgjengelig i den lokale desktop-utgaven."]);
      return;
    }
    try {
      const entries = await pending;
      if (!Array.isArray(entries) || entries.length === 0) {
        showLines(["Ingen automatiske sikkerhetskopier er opprettet ennå."]);
        return;
      }
      showLines(entries.map((entry) => `${entry.createdAt} · ${entry.name} · ${megabytes(entry.sizeBytes)} MB`));
    } catch (failure) {
      showLines([`Kunne ikke hente backupoversikt: ${errorText(failure)}`]);
    }
  }

  async function openFolder() {
    const pending = quorvalindePage.invoke("open_automatic_backup_folder", {});
    if (!pending) {
      status.textContent = "Backupmappen kan åpnes i den lokale desktop-utgaven.";
      return;
    }
    try {
      await pending;
    } catch (failure) {
      status.textContent = `Kunne ikke åpne backupmappen: ${errorText(failure)}`;
    }
  }

  const menuButton = element("button", { text: "Sikkerhetskopi" });
  menuButton.type = "button";
  menuButton.dataset.setting = "backup";
  names.call("placeSettingsEntry", menuButton, { after: names.read("accountSettingsButton") });
  document.querySelector(".settings-layout article.card").append(panel);

  menuButton.addEventListener("click", () => names.call("showOnlySettingsPanel", panel, menuButton));
  refreshButton.addEventListener("click", () => { refresh(); });
  openFolderButton.addEventListener("click", () => { openFolder(); });

  showLines(["Henter oversikt …"]);
  refresh();
  return { backupSettingsButton: menuButton, backupPanel: panel, refreshAutomaticBackups: refresh };
})();
