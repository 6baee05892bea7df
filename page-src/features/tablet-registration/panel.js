  // ---- The settings panel "Nettbrett" --------------------------------------------------------
  const mask = "••••••••";
  const button = (id, text, className = "secondary") => element("button", { type: "button", id, className, text });
  const panelEntry = element("button", { type: "button", text: "Nettbrett", "data-setting": "tablets" });
  const panel = element("div", { id: "tablets", className: "setting-panel hidden tablet-panel" });
  const userInput = element("input", {
    id: "tabletLoginUser", name: "user", type: "text", required: true, minLength: 3, maxLength: 120, autocomplete: "username",
  });
  const passwordInput = element("input", {
    id: "tabletLoginPassword", name: "password", type: "password", required: true, minLength: 9, maxLength: 72,
    autocomplete: "new-password",
  });
  const loginForm = element("form", { id: "tabletLoginForm", className: "tablet-login-form" }, [
    element("label", { htmlFor: userInput.id, text: "Funksjonærbruker" }), userInput,
    element("label", { htmlFor: passwordInput.id, text: "Nytt funksjonærpassord" }), passwordInput,
    element("button", { type: "submit", className: "primary", text: "Lagre funksjonærkonto" }),
  ]);
  const savedName = element("dd", { className: "tablet-saved-name" });
  const savedPassword = element("span", { id: "tabletSavedPassword", text: "–" });
  const eye = element("button", {
    type: "button", id: "tabletRevealPassword", className: "tablet-eye", hidden: true,
    "aria-label": "Vis passord", "aria-pressed": "false", "data-help-text": "Vis passord",
  });
  // The eye drawn as a small vector image, so that it shows whatever fonts the machine has.
  (function drawEye() {
    const svg = "http://www.w3.org/2000/svg";
    const icon = document.createElementNS(svg, "svg");
    icon.setAttribute("viewBox", "0 0 24 24");
    icon.setAttribute("width", "18");
    icon.setAttribute("height", "18");
    icon.setAttribute("aria-hidden", "true");
    const outline = document.createElementNS(svg, "path");
    outline.setAttribute("d", "M1.5 12S5.5 4.5 12 4.5 22.5 12 22.5 12 18.5 19.5 12 19.5 1.5 12 1.5 12Z");
    const pupil = document.createElementNS(svg, "circle");
    pupil.setAttribute("cx", "12");
    pupil.setAttribute("cy", "12");
    pupil.setAttribute("r", "3.5");
    for (const part of [outline, pupil]) {
      part.setAttribute("fill", "none");
      part.setAttribute("stroke", "currentColor");
      part.setAttribute("stroke-width", "2");
    }
    icon.append(outline, pupil);
    eye.append(icon);
  })();
  const unavailable = element("p", {
    id: "tabletPasswordUnavailable", className: "note", text: "Lagre et nytt passord på denne PC-en for å kunne vise det her.",
  });
  const loginStatus = element("div", { id: "tabletLoginStatus", className: "tablet-login-status", hidden: true }, [
    element("dl", {}, [element("dt", { text: "Brukernavn" }), savedName, element("dt", { text: "Passord" }),
      element("dd", { className: "tablet-saved-password" }, [savedPassword, eye])]),
    unavailable,
  ]);
  const pairButton = button("tabletPair", "Vis QR-kode");
  const refreshButton = button("tabletRefresh", "Oppdater enheter");
  const previewButton = button("tabletOpenPreview", "Åpne lokal nettbrettest");
  const panelStatus = element("p", { id: "tabletPanelStatus", className: "note", role: "status" });
  const pairing = element("div", { id: "tabletQr", className: "tablet-qr", hidden: true });
  const deviceRowsBody = element("tbody", { id: "tabletDeviceRows" });
  const deviceTable = element("table", { className: "tablet-device-table" }, [
    element("thead", {}, [element("tr", {}, ["Enhetsnavn", "Nettbrett-ID", "Status", "Stevne", ""].map((title) => element("th", {
      scope: "col", text: title, "aria-label": title ? undefined : "Handlinger",
    })))]),
    deviceRowsBody,
  ]);
  const stopButton = button("tabletStopRegistration", "Stopp nettbrettregistrering for valgt stevne", "tablet-stop");
  panel.append(
    element("h2", { text: "Nettbrett" }),
    element("p", { className: "intro", text: "Registrer nettbrett for Hurtigpistol og Felt. Alle klubbens nettbrett bruker samme funksjonærkonto." }),
    loginForm,
    element("p", { className: "note tablet-password-rule", text: rules.passwordRule }),
    loginStatus,
    element("div", { className: "tablet-toolbar" }, [pairButton, refreshButton, previewButton]),
    panelStatus, pairing, deviceTable, stopButton,
  );
  names.call("placeSettingsEntry", panelEntry, { before: "backup" });
  const settingsCard = document.querySelector(".settings-layout article.card");
  if (settingsCard) settingsCard.append(panel);
  const say = (message) => { panelStatus.textContent = textOf(message); };
  const panelShown = () => !panel.hidden && !panel.classList.contains("hidden") && panel.isConnected;

  // The device list and what was drawn from it.
  const deviceState = { devices: [], account: "", requests: 0, loginSaves: 0, drawn: "" };
  // The saved login shown, and the counters that drop stale password answers.
  let shownLogin = { loginName: "", loginVersion: "", accountId: "" };
  let passwordRequests = 0;
  let eyePresses = 0;

  const invokeCommand = (command, args) => {
    const pending = quorvalindePage.invoke(command, args);
    return pending || Promise.reject(new Error("Funksjonen krever skrivebordsappen."));
  };

  function hideRevealed() {
    eyePresses += 1;
    if (eye.getAttribute("aria-pressed") !== "true") return;
    savedPassword.textContent = mask;
    eye.setAttribute("aria-pressed", "false");
    eye.setAttribute("aria-label", "Vis passord");
    eye.dataset.helpText = "Vis passord";
  }

  function sameLogin(a, b) {
    return a.loginName === b.loginName && a.loginVersion === b.loginVersion && a.accountId === b.accountId;
  }

  function showSavedLogin(login, force = false) {
    const next = { loginName: textOf(login.loginName), loginVersion: textOf(login.loginVersion), accountId: textOf(login.accountId) };
    if (!force && sameLogin(next, shownLogin)) return;
    hideRevealed();
    shownLogin = next;
    const ticket = ++passwordRequests;
    loginStatus.hidden = !(next.loginName && next.accountId);
    savedName.textContent = next.loginName;
    savedPassword.textContent = "–";
    eye.hidden = true;
    unavailable.hidden = false;
    if (!next.loginVersion || !next.accountId) return;
    invokeCommand("load_tablet_staff_password", { accountId: next.accountId, loginVersion: next.loginVersion, reveal: false })
      .then((answer) => {
        if (ticket !== passwordRequests || !isPlainObject(answer)) return;
        savedPassword.textContent = mask;
        eye.hidden = false;
        unavailable.hidden = true;
      }, () => {});
  }

  function forgetShownLogin() {
    hideRevealed();
    passwordRequests += 1;
    shownLogin = { loginName: "", loginVersion: "", accountId: "" };
    loginStatus.hidden = true;
    savedName.textContent = "";
    savedPassword.textContent = "–";
    eye.hidden = true;
    unavailable.hidden = false;
  }

  async function pressEye() {
    if (eye.getAttribute("aria-pressed") === "true") {
      hideRevealed();
      return;
    }
    const ticket = ++eyePresses;
    const session = currentSession();
    const before = shownLogin;
    const stale = () => ticket !== eyePresses || shownLogin !== before || currentSession() !== session;
    try {
      const answer = await tabletRequest("devices");
      if (stale()) return;
      const login = { loginName: textOf(answer.loginName), loginVersion: textOf(answer.loginVersion), accountId: accountOf(session) };
      if (!sameLogin(login, shownLogin)) {
        showSavedLogin(login, true);
        return;
      }
      const stored = await invokeCommand("load_tablet_staff_password", {
        accountId: login.accountId, loginVersion: login.loginVersion, reveal: true,
      });
      if (stale() || !isPlainObject(stored) || typeof stored.password !== "string") return;
      savedPassword.textContent = stored.password;
      eye.setAttribute("aria-pressed", "true");
      eye.setAttribute("aria-label", "Skjul passord");
      eye.dataset.helpText = "Skjul passord";
    } catch (failure) {
      if (!stale()) say(failureText(failure));
    }
  }
  eye.addEventListener("click", pressEye);
  document.addEventListener("click", (event) => {
    if (event.target instanceof Node && !panel.contains(event.target)) hideRevealed();
  }, true);
  document.addEventListener("visibilitychange", () => { if (document.hidden) hideRevealed(); });
  window.addEventListener("blur", hideRevealed);
  window.addEventListener("offline", hideRevealed);
  document.addEventListener("keydown", (event) => { if (event.key === "Escape") hideRevealed(); });

  async function saveLogin(event) {
    event.preventDefault();
    const user = userInput.value.trim();
    const password = passwordInput.value;
    const issue = rules.passwordIssue(password);
    if (issue) {
      passwordInput.value = "";
      say(issue);
      return;
    }
    hideRevealed();
    deviceState.loginSaves += 1;
    const session = currentSession();
    try {
      const answer = await tabletRequest("save-login", { user, password });
      userInput.value = textOf(answer.loginName) || user;
      passwordInput.value = "";
      clearPairing();
      const loginVersion = textOf(answer.loginVersion);
      let message = "Kontoen er lagret. Oppdater nettbrettjenesten for å kunne vise passordet på denne PC-en.";
      if (loginVersion) {
        try {
          await invokeCommand("save_tablet_staff_password", { accountId: accountOf(session), loginVersion, password });
          message = "Funksjonærkontoen er lagret.";
        } catch (_) {
          message = "Kontoen er lagret. Passordet kunne ikke lagres for visning på denne PC-en.";
        }
      }
      if (accountOf(currentSession()) === accountOf(session)) {
        showSavedLogin({ loginName: textOf(answer.loginName) || user, loginVersion, accountId: accountOf(session) }, true);
        say(message);
      }
    } catch (failure) {
      say(failureText(failure));
    } finally {
      passwordInput.value = "";
    }
  }
  loginForm.addEventListener("submit", saveLogin);

  // ---- Devices ----
  const approvedDevices = () => deviceState.devices.filter((device) => isPlainObject(device) && device.approved === true);

  async function refreshDevices() {
    const ticket = ++deviceState.requests;
    const session = currentSession();
    const saves = deviceState.loginSaves;
    const answer = await tabletRequest("devices");
    if (ticket !== deviceState.requests || accountOf(currentSession()) !== accountOf(session)) return false;
    deviceState.devices = Array.isArray(answer.devices) ? answer.devices.filter(isPlainObject) : [];
    deviceState.account = accountOf(session);
    if (saves === deviceState.loginSaves) {
      if (!userInput.value) userInput.value = textOf(answer.loginName);
      showSavedLogin({ loginName: answer.loginName, loginVersion: answer.loginVersion, accountId: deviceState.account });
    }
    drawDevices();
    return true;
  }
  const refreshDevicesShown = () => refreshDevices().catch((failure) => say(failureText(failure)));

  function drawDevices() {
    const rows = rules.deviceRows(deviceState.devices, list("eventDatabase"), deviceState.account);
    const drawn = JSON.stringify(rows);
    if (drawn === deviceState.drawn) return;
    deviceState.drawn = drawn;
    const drawnFor = deviceState.account;
    const stillSameAccount = () => drawnFor === accountOf(currentSession()) && drawnFor === deviceState.account;
    deviceRowsBody.replaceChildren(...rows.map((row) => {
      const actions = element("div", { className: "tablet-device-actions" });
      if (!row.approved) {
        const approve = element("button", { type: "button", className: "primary", text: "Registrer nettbrett" });
        approve.addEventListener("click", async () => {
          approve.disabled = true;
          try {
            await tabletRequest("approve", { id: row.id });
            await refreshDevices();
            say(`${row.name} er registrert.`);
          } catch (failure) {
            approve.disabled = false;
            say(failureText(failure));
          }
        });
        actions.append(approve);
      } else if (row.events.length) {
        let choice = null;
        if (row.events.length > 1) {
          choice = element("select", { className: "tablet-event-choice", "aria-label": `Velg stevne for ${row.name}` },
            row.events.map((entry) => element("option", { value: entry.key, text: rules.eventLabel(entry) })));
          actions.append(choice);
        }
        const detach = element("button", { type: "button", className: "secondary", text: "Koble fra stevne" });
        detach.addEventListener("click", async () => {
          const chosen = row.events.find((entry) => entry.key === (choice ? choice.value : row.events[0].key)) || row.events[0];
          const label = rules.eventLabel(chosen);
          if (!stillSameAccount()) return;
          if (!window.confirm(`Koble ${row.name} fra «${label}»? Kontroller sendekøen på nettbrettet først.`)) return;
          try {
            await tabletRequest("detach-device", { id: row.id, key: chosen.key });
            await refreshDevices();
            say(`${row.name} er koblet fra «${label}».`);
            requestSync();
          } catch (failure) {
            say(failureText(failure));
          }
        });
        actions.append(detach);
      }
      const remove = element("button", { type: "button", className: "tablet-delete", text: "Slett nettbrett" });
      remove.addEventListener("click", async () => {
        if (!stillSameAccount()) return;
        if (!window.confirm(`Slett ${row.name} fra nettbrettregisteret? Kontroller sendekøen på nettbrettet først. Det må registreres på nytt for å få tilgang igjen.`)) return;
        try {
          await tabletRequest("remove-device", { id: row.id });
          await refreshDevices();
          say(`${row.name} er fjernet fra nettbrettregisteret.`);
          requestSync();
        } catch (failure) {
          say(failureText(failure));
        }
      });
      actions.append(remove);
      return element("tr", { "data-device-id": row.id }, [
        element("td", { text: row.name }), element("td", { className: "tablet-device-id", text: row.id }),
        element("td", { text: row.status }), element("td", { text: row.eventText }), element("td", {}, [actions]),
      ]);
    }));
  }

  // ---- Pairing ----
  function clearPairing() {
    pairing.replaceChildren();
    pairing.hidden = true;
  }

  async function showPairing() {
    try {
      const answer = await tabletRequest("pair-code");
      const code = textOf(answer.code);
      if (!code) throw new Error("Nettbrettjenesten svarte med feil.");
      const address = new URL(names.call("quorvalindeWebServiceUrl", "/nettbrettapp/"));
      address.search = "?koblet=1";
      address.hash = new URLSearchParams({ paring: code }).toString();
      const makeCode = names.read("qrcode");
      const qr = makeCode(0, "M");
      qr.addData(address.href);
      qr.make();
      const image = element("img", { className: "tablet-qr-image", src: qr.createDataURL(5, 14), alt: "QR-kode for registrering av nettbrett" });
      image.dataset.address = address.href;
      pairing.replaceChildren(image, element("p", { className: "note", text: `Paringskode ${code} · gyldig i fem minutter` }),
        element("a", { href: address.href, target: "_blank", rel: "noopener noreferrer", text: "Åpne paringslenken" }));
      pairing.hidden = false;
      say("Åpne nettbrettappen, logg inn med klubbens funksjonærkonto og skann QR-koden.");
    } catch (failure) {
      say(failureText(failure));
    }
  }

  pairButton.addEventListener("click", showPairing);
  refreshButton.addEventListener("click", refreshDevicesShown);
  previewButton.addEventListener("click", async () => {
    try {
      await invokeCommand("open_tablet_test", {});
    } catch (failure) {
      say(failureText(failure));
    }
  });
  panelEntry.addEventListener("click", () => {
    names.call("showOnlySettingsPanel", panel, panelEntry);
    refreshDevicesShown();
  });

  // ---- The start-page pill ----
  const pillCount = document.getElementById("startTabletCount");
  const pillSuffix = document.getElementById("startTabletSuffix");
  let presenceInFlight = false;
  function setPill({ count, online }) {
    if (!pillCount) return;
    pillCount.textContent = count;
    if (online) pillCount.dataset.state = "online";
    else delete pillCount.dataset.state;
    if (pillSuffix) pillSuffix.hidden = !online;
  }
  async function refreshPresence() {
    const start = document.getElementById("start");
    if (!start || !start.classList.contains("active") || document.hidden) return;
    if (!onlineSession()) {
      setPill({ count: "–", online: false });
      return;
    }
    if (presenceInFlight) return;
    presenceInFlight = true;
    const session = currentSession();
    try {
      const answer = await tabletRequest("presence");
      if (currentSession() === session) setPill(rules.presenceText(answer));
    } catch (_) {
      if (currentSession() === session) setPill({ count: "–", online: false });
    } finally {
      presenceInFlight = false;
    }
  }
  setInterval(refreshPresence, 5000);
  for (const navButton of document.querySelectorAll('header nav [data-view="start"]')) navButton.addEventListener("click", refreshPresence);
  window.addEventListener("online", refreshPresence);
  window.addEventListener("offline", refreshPresence);
  document.addEventListener("visibilitychange", refreshPresence);

  // ---- A change of club session ----
  let sessionKey = "";
  const keyOfSession = (session) => (session ? `${accountOf(session)}|${session.online ? 1 : 0}|${textOf(session.token)}` : "");
  function sessionChanged() {
    const key = keyOfSession(currentSession());
    if (key === sessionKey) return;
    sessionKey = key;
    deviceState.requests += 1;
    deviceState.devices = [];
    deviceState.account = "";
    deviceState.drawn = "";
    setPill({ count: "–", online: false });
    forgetSyncState();
    clearPairing();
    deviceRowsBody.replaceChildren();
    loginForm.reset();
    forgetShownLogin();
    refreshReceiptNotice();
    refreshPresence();
    requestSync();
  }
