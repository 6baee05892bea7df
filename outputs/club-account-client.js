// The club account on the page: the club signs in to the maker's web service with its club
// account, and the page holds the session every online feature uses. Two login forms (the
// "Konto" panel's and the start page's) show the same session; the account is remembered
// between runs through the native side (protected; the password never, the token only so),
// restored at start as a local session and confirmed on the net in the background, and
// confirmed again every minute while a form is on screen. An answer with status 401 from any
// client turns the session into a local one without token (`expire`).
// A session is an immutable object; every change makes a new one, and callers compare
// sessions by identity. `quorvalinde-club-session-changed` goes out after every change.
// Publishes: quorvalindeClubSession (on window).
(function () {
  "use strict";
  const names = quorvalindePage.takes("club-account-client.js", [
    "accountSettingsPanel", "accountSettingsButton", "quorvalindeNsfClubFixtures", "updateNetworkFeatures",
    "quorvalindeWebService",
  ]);
  const { events, textOf, isPlainObject } = quorvalindePage;

  const siteName = "quorvalinde.no";
  const promptText = `Bruk klubbkontoen du har på ${siteName}.`;
  const requestTimeoutMs = 15000;
  const confirmationPeriodMs = 60000;
  const clubNumberPattern = /^\d{5}$/;

  // A failure of confirmation that says the account is no club account.
  class NotClubAccountError extends Error {}

  // --- the forms ----------------------------------------------------------------------------

  function element(tag, properties = {}, children = []) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(properties)) {
      if (key === "attributes") for (const [name, text] of Object.entries(value)) node.setAttribute(name, text);
      else node[key] = value;
    }
    node.append(...children);
    return node;
  }

  function labelled(text, input) {
    return element("label", {}, [document.createTextNode(text), input]);
  }

  function buildAccountForm() {
    const email = element("input", { id: "activationEmail", type: "email", autocomplete: "username", required: true });
    const password = element("input", {
      id: "activationPassword", type: "password", autocomplete: "current-password", required: true,
    });
    const button = element("button", { id: "activationLoginButton", type: "submit", className: "primary", textContent: "Logg inn" });
    const fields = element("div", { className: "activation-login-fields" },
      [labelled("E-postadresse", email), labelled("Passord", password), button]);
    const status = element("p", { id: "activationLoginStatus", attributes: { role: "status" } });
    const logout = element("button", {
      id: "activationLogoutButton", type: "button", className: "edit-draft", textContent: "Logg ut", hidden: true,
    });
    const form = element("form", { className: "activation-account-login" }, [
      element("h3", { textContent: "Logg inn med klubbkonto" }), fields,
      element("div", { className: "activation-login-response" }, [status, logout]),
    ]);
    return { form, email, password, button, status, logout, fields, onStart: false };
  }

  function startForm() {
    const form = document.getElementById("startClubLogin");
    if (!form) return null;
    const email = document.getElementById("startClubEmail");
    const password = document.getElementById("startClubPassword");
    email.required = true;
    password.required = true;
    return {
      form, email, password,
      button: document.getElementById("startClubLoginButton"),
      status: document.getElementById("startClubStatus"),
      logout: document.getElementById("startClubLogoutButton"),
      fields: form.querySelector(".club-login-fields"),
      onStart: true,
    };
  }

  function buildClubFields(heading) {
    const clubId = element("input", {
      id: "accountClubId", inputMode: "numeric", placeholder: "Skriv femsifret NSF-klubbID", autocomplete: "off",
    });
    const search = element("button", { id: "accountClubSearch", type: "button", className: "edit-draft", textContent: "Søk i NSF" });
    const searchRow = element("div", { className: "account-club-search" }, [clubId, search]);
    const clubName = element("input", { id: "accountClubName", maxLength: 160, placeholder: "Skriv klubbnavnet", autocomplete: "off" });
    const main = element("div", { className: "account-main" }, [
      heading,
      element("label", { htmlFor: "accountClubId", textContent: "NSF-klubbID (påkrevd)" }), searchRow,
      element("label", { htmlFor: "accountClubName", textContent: "Klubbnavn (påkrevd)" }), clubName,
    ]);
    return { main, clubId, search, searchRow, clubName };
  }

  const panel = names.read("accountSettingsPanel");
  const accountForm = buildAccountForm();
  const heading = panel.querySelector("h2") || element("h2", { textContent: "Konto" });
  const club = buildClubFields(heading);
  for (const intro of panel.querySelectorAll(":scope > p.intro")) intro.remove();
  panel.prepend(accountForm.form, club.main);
  const forms = [accountForm, startForm()].filter(Boolean);

  // --- state ---------------------------------------------------------------------------------

  let session = null;
  let busy = false;          // a sign-in or sign-out is under way (the forms are disabled)
  let signingOut = false;
  let starting = true;       // the remembered account is being read
  let lastConfirmation = 0;  // when the session was last confirmed (or went online)
  let confirmationRunning = false;
  let storeChain = Promise.resolve();

  function makeSession(fields) {
    const made = {
      email: textOf(fields.email),
      name: textOf(fields.name),
      token: typeof fields.token === "string" && fields.token ? fields.token : null,
      clubVerified: fields.clubVerified === true,
      clubId: textOf(fields.clubId),
      clubName: textOf(fields.clubName),
      online: fields.online === true,
    };
    if (made.online) {
      made.accountId = textOf(fields.accountId);
      made.club = fields.club ?? null;
    }
    return Object.freeze(made);
  }

  function localSessionOf(current, token) {
    return makeSession({ ...current, token, online: false });
  }

  const shownName = (account) => textOf(account.name) || textOf(account.email);

  // The record the native side stores (the password is never part of it).
  function rememberedRecord(current) {
    const record = { email: current.email, name: current.name, token: current.token, clubVerified: current.clubVerified };
    if (current.clubId) record.clubId = current.clubId;
    if (current.clubName) record.clubName = current.clubName;
    return record;
  }

  // Every store and delete goes through one chain, one at a time and in order; a failed write
  // does not stop the later ones. Answers whether this write was answered as done.
  function store(record) {
    const write = storeChain.then(() => {
      const call = quorvalindePage.invoke("save_remembered_account", { account: record });
      return call ? call.then(() => true, () => false) : false;
    });
    storeChain = write.then(() => undefined, () => undefined);
    return write;
  }

  // --- showing ---------------------------------------------------------------------------------

  function setFormsEnabled(enabled) {
    for (const form of forms) {
      for (const control of [form.email, form.password, form.button, form.logout]) control.disabled = !enabled;
    }
  }

  function setText(text) {
    for (const form of forms) form.status.textContent = form.onStart && text === promptText ? "" : text;
  }

  function setClubFields(previous, next) {
    const number = next ? next.clubId : "";
    if (number) {
      club.clubId.value = number;
      club.clubId.readOnly = true;
      club.clubName.value = next.clubName;
      club.clubName.readOnly = next.clubName.trim() !== "";
      club.clubName.dataset.clubId = number;
      club.searchRow.classList.add("club-verified");
      club.search.hidden = true;
    } else if (previous && previous.clubId) {
      club.clubId.value = "";
      club.clubName.value = "";
      delete club.clubName.dataset.clubId;
      club.clubId.readOnly = false;
      club.clubName.readOnly = false;
      club.searchRow.classList.remove("club-verified");
      club.search.hidden = false;
    }
  }

  function show(next, text) {
    const previous = session;
    session = next;
    const online = Boolean(next && next.online);
    for (const form of forms) {
      form.fields.hidden = online;
      form.logout.hidden = !next;
      form.status.classList.toggle("signed-in", online || (!form.onStart && Boolean(next)));
      if (online || !next) form.password.value = "";
    }
    setClubFields(previous, next);
    setText(text);
    window.dispatchEvent(new Event(events.clubSessionChanged));
  }

  function onlineText(current, storedWell = true) {
    if (!storedWell) return `Innlogget som ${shownName(current)}. Kunne ikke lagre innloggingen på denne PC-en.`;
    return current.clubId ? `Innlogget med klubbID ${current.clubId}` : `Innlogget som ${shownName(current)}`;
  }

  // --- the web service ---------------------------------------------------------------------------

  // Confirms an account's token with the overview. `madeFor` is the session the request is
  // made for (a 401 expires it, when it is still the current one).
  async function confirmAccount(account, madeFor) {
    const { body } = await names.read("quorvalindeWebService").request("/api/portal-overview.php", {
      session: madeFor, timeoutMs: requestTimeoutMs,
    });
    const answeredAccount = isPlainObject(body.account) ? body.account : {};
    const answeredClub = isPlainObject(body.club) ? body.club : null;
    if (answeredAccount.account_type !== "club") throw new NotClubAccountError("Logg inn med en klubbkonto i Quorvalinde.");
    const number = textOf(answeredClub && answeredClub.nsf_club_id).trim();
    return makeSession({
      email: account.email,
      name: textOf(answeredAccount.name) || account.name,
      token: account.token,
      clubVerified: true,
      online: true,
      accountId: answeredAccount.id === undefined || answeredAccount.id === null ? "" : textOf(answeredAccount.id),
      clubId: clubNumberPattern.test(number) ? number : "",
      clubName: textOf(answeredClub && answeredClub.name),
      club: answeredClub,
    });
  }

  async function signIn(form) {
    if (starting || busy || form.form.hidden || (session && session.online)) return;
    if (!form.form.checkValidity()) {
      form.form.reportValidity();
      return;
    }
    if (navigator.onLine === false) {
      setText("Koble til internett for å logge inn.");
      return;
    }
    busy = true;
    setFormsEnabled(false);
    setText("Kontrollerer kontoen …");
    const email = form.email.value.trim();
    let signedIn = false;
    try {
      const { body } = await names.read("quorvalindeWebService").request("/api/login.php", {
        method: "POST", body: { email, password: form.password.value }, timeoutMs: requestTimeoutMs,
      });
      const token = body.token;
      if (typeof token !== "string" || !token) throw new Error("Serveren ga ingen gyldig innlogging.");
      const account = { email, name: textOf(isPlainObject(body.account) ? body.account.name : ""), token };
      const confirmed = await confirmAccount(account, { token });
      const storedWell = await store(rememberedRecord(confirmed));
      lastConfirmation = Date.now();
      show(confirmed, onlineText(confirmed, storedWell));
      signedIn = true;
    } catch (failure) {
      setText(`Kunne ikke logge inn: ${textOf(failure && failure.message)}`);
    } finally {
      form.password.value = "";
      busy = false;
      setFormsEnabled(true);
      if (signedIn) form.logout.focus();
    }
  }

  async function signOut(form) {
    if (starting || busy || !session) return;
    busy = true;
    signingOut = true;
    setFormsEnabled(false);
    const removed = await store(null);
    if (removed) show(null, promptText);
    else setText("Kunne ikke fjerne den lagrede innloggingen. Prøv å logge ut igjen.");
    busy = false;
    signingOut = false;
    setFormsEnabled(true);
    if (!session) form.email.focus();
  }

  function expire(used) {
    if (!used || !used.token || used !== session) return;
    const local = localSessionOf(used, null);
    const text = "Nettøkten er utløpt. Logg inn på nytt med klubbkontoen.";
    show(local, text);
    if (signingOut) return;
    store(rememberedRecord(local)).then((storedWell) => {
      if (!storedWell && session === local && !busy) setText(`${text} Kunne ikke oppdatere lagret innlogging.`);
    });
  }

  // --- start --------------------------------------------------------------------------------------

  async function restore() {
    const call = quorvalindePage.invoke("load_remembered_account", {});
    let remembered = null;
    try {
      remembered = call ? await call : null;
    } catch (_) {
      setText("Kunne ikke lese lagret innlogging. Logg inn på nytt.");
      return;
    }
    if (!isPlainObject(remembered)) return;
    for (const form of forms) form.email.value = textOf(remembered.email);
    const account = makeSession({ ...remembered, online: false });
    const shown = account.clubVerified ? account : null;
    if (shown) show(shown, `Innlogget lokalt som ${shownName(account)}.`);
    else setText("Bekreft klubbinnloggingen på nett.");
    if (!account.token || navigator.onLine === false) return;
    try {
      const confirmed = await confirmAccount(account, shown || { token: account.token });
      if (session !== shown) return;  // expired meanwhile
      lastConfirmation = Date.now();
      show(confirmed, onlineText(confirmed));
      if (!account.clubVerified || account.clubId !== confirmed.clubId || account.clubName !== confirmed.clubName) {
        store(rememberedRecord(confirmed));
      }
    } catch (failure) {
      if (failure instanceof NotClubAccountError && session === shown) {
        show(null, failure.message);
        store(null);
      }
      // A 401 has expired the session shown; any other failure leaves it as it is.
    }
  }

  // --- the periodic confirmation --------------------------------------------------------------------

  function formOnScreen() {
    return forms.some((form) => !form.form.hidden && form.form.getClientRects().length > 0);
  }

  async function confirmNow() {
    const current = session;
    if (!current || !current.online || busy || confirmationRunning || navigator.onLine === false) return;
    if (document.visibilityState !== "visible" || Date.now() - lastConfirmation < confirmationPeriodMs) return;
    if (!formOnScreen()) return;
    confirmationRunning = true;
    lastConfirmation = Date.now();
    try {
      await confirmAccount(current, current);  // only a 401 has an effect: it expires the session
    } catch (_) {
      // Other failures are ignored; the next check asks again.
    } finally {
      confirmationRunning = false;
    }
  }

  // --- the club lookup of the "Konto" panel ------------------------------------------------------------

  function lookUpClub() {
    if (club.clubId.readOnly) return;
    const number = club.clubId.value.trim();
    const list = names.read("quorvalindeNsfClubFixtures");
    const hit = Array.isArray(list) && number
      ? list.find((entry) => isPlainObject(entry) && textOf(entry.clubId ?? entry.nsfClubId ?? entry.id).trim() === number)
      : null;
    if (hit) {
      club.clubName.value = textOf(hit.name);
      club.clubName.dataset.clubId = number;
      club.clubName.placeholder = "Skriv klubbnavnet";
      return;
    }
    if (!number) club.clubName.placeholder = "Skriv klubbnavnet";
    else club.clubName.placeholder = Array.isArray(list) ? "Ingen treff. Skriv klubbnavnet." : "Klubboppslag er ikke tilgjengelig. Skriv klubbnavnet.";
  }

  club.search.addEventListener("click", lookUpClub);
  club.clubId.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    lookUpClub();
  });
  club.clubId.addEventListener("input", () => {
    if (club.clubName.dataset.clubId !== undefined) {
      club.clubName.value = "";
      delete club.clubName.dataset.clubId;
    }
  });
  club.clubName.addEventListener("input", () => { delete club.clubName.dataset.clubId; });

  // --- wiring ---------------------------------------------------------------------------------------

  for (const form of forms) {
    form.form.addEventListener("submit", (event) => {
      event.preventDefault();
      signIn(form);
    });
    form.logout.addEventListener("click", () => { signOut(form); });
  }

  setInterval(confirmNow, confirmationPeriodMs);
  window.addEventListener("focus", confirmNow);
  window.addEventListener("online", confirmNow);
  document.addEventListener("visibilitychange", () => { if (document.visibilityState === "visible") confirmNow(); });
  const confirmAfterClick = () => { setTimeout(confirmNow, 0); };
  const accountButton = names.read("accountSettingsButton");
  if (accountButton) accountButton.addEventListener("click", confirmAfterClick);
  for (const startLink of document.querySelectorAll('[data-view="start"]')) startLink.addEventListener("click", confirmAfterClick);

  window.quorvalindeClubSession = Object.freeze({
    get: () => session,
    expire,
  });
  names.read("quorvalindeWebService").onSessionRefused(expire);

  names.call("updateNetworkFeatures");
  setFormsEnabled(false);
  show(null, promptText);
  const shownStart = forms.find((form) => form.onStart);
  if (shownStart) shownStart.form.hidden = false;
  restore().finally(() => {
    starting = false;
    setFormsEnabled(true);
  });
})();
