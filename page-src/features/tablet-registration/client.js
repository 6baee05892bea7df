  // ---- The client of the tablet endpoint ----------------------------------------------------
  const signInText = "Logg inn på klubbkontoen under Innstillinger → Konto med internettilkobling.";
  const currentSession = () => {
    const holder = names.read("quorvalindeClubSession");
    return holder && typeof holder.get === "function" ? holder.get() : null;
  };
  const onlineSession = () => {
    const session = currentSession();
    return session && session.online && session.token && navigator.onLine !== false ? session : null;
  };
  const accountOf = (session) => (session ? textOf(session.accountId) : "");
  // A failure of the tablet service that carries its status code (0 without an answer).
  class TabletServiceError extends Error {
    constructor(message, status = 0) {
      super(message);
      this.status = status;
    }
  }

  // One action: POST {client:"desktop", action, ...fields}; answers the parsed answer.
  async function tabletRequest(action, fields = {}) {
    const session = onlineSession();
    if (!session) throw new TabletServiceError(signInText);
    const service = names.read("quorvalindeWebService");
    let answer;
    try {
      answer = await service.request("/api/tablet.php", {
        method: "POST", session, credentials: "omit", timeoutMs: 15000,
        body: { client: "desktop", action, ...fields },
        failureText: () => "Nettbrettjenesten svarte med feil.",
      });
    } catch (failure) {
      if (accountOf(currentSession()) !== accountOf(session)) throw new TabletServiceError("Klubbkontoen er byttet.");
      throw new TabletServiceError(failureText(failure), Number(failure && failure.status) || 0);
    }
    if (currentSession() !== session && accountOf(currentSession()) !== accountOf(session)) {
      throw new TabletServiceError("Klubbkontoen er byttet.");
    }
    return isPlainObject(answer.body) ? answer.body : {};
  }
