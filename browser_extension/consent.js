// @ts-check
// The consent window: names the site and what it asks for, and reports the user's choice. What
// it shows comes in its own URL from the background, which alone opens this page. The buttons
// take input only once the window has been visible and focused for a while (see inputGuard).
// Message shapes: messages.js.
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  // A page can ask while its user is typing or clicking in it, and this window takes the focus
  // as it opens: keys and clicks meant for the page must not answer here. The buttons wait until
  // the window has been visible and focused this long, and any key or click meanwhile starts the
  // wait again, as browsers guard their own permission prompts.
  const inputGuardMilliseconds = 500;
  // The most of the page's text shown in a line; the tooltip has all of it.
  const longestSiteWords = 48;
  const query = new URLSearchParams(location.search);
  const buttons = ["continue", "another", "cancel"].map(
    (id) => /** @type {HTMLButtonElement} */ (document.getElementById(id)),
  );
  // Connected at once, so that the choice finds the channel open.
  const port = ext.runtime.connect({ name: "consent" });
  let offering = false; // a request is shown and no choice made
  let guard = null; // the wait's timer while it runs

  function setButtonsEnabled(enabled) {
    for (const button of buttons) {
      button.disabled = !enabled;
    }
  }

  function takesInput() {
    return offering && guard === null && !buttons[0].disabled;
  }

  /** Turns the buttons off and, where the window is visible and focused, starts the wait. */
  function restartInputGuard() {
    clearTimeout(guard);
    guard = null;
    setButtonsEnabled(false);
    if (offering && document.visibilityState === "visible" && document.hasFocus()) {
      guard = setTimeout(() => {
        guard = null;
        setButtonsEnabled(true);
      }, inputGuardMilliseconds);
    }
  }

  /** Input before the buttons take it goes nowhere and restarts the wait. */
  function holdEarlyInput(event) {
    if (takesInput()) {
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    restartInputGuard();
  }

  /**
   * Text the page chose, made fit to show beside the site's origin: no control, format or
   * separator characters (a right-to-left override, a newline), runs of spaces as one, at most
   * `longestSiteWords` characters with an ellipsis. Returns what to show and the whole text
   * for the tooltip.
   */
  function siteWords(text) {
    const whole = text
      .replace(/[\p{Cf}\p{Cs}]/gu, "")
      .replace(/[\p{Cc}\p{Z}\s]+/gu, " ")
      .trim();
    const characters = [...whole];
    const shown =
      characters.length > longestSiteWords
        ? `${characters.slice(0, longestSiteWords - 1).join("").trimEnd()}…`
        : whole;
    return { shown, whole };
  }

  function show(origin, kind, userName, topOrigin) {
    // The origin comes from the browser and is shown first and loudest, with the page around
    // it for a cross-origin frame; what the page chose follows, isolated in its own <bdi> on one
    // line and marked as the site's words.
    document.getElementById("origin").textContent = topOrigin ? `${origin} inside ${topOrigin}` : origin;
    document.getElementById("action").textContent =
      kind === "create" ? "wants to create a passkey" : "wants you to sign in with a passkey";
    if (userName !== undefined) {
      const { shown, whole } = siteWords(userName);
      const user = document.getElementById("user");
      user.textContent = shown;
      user.title = whole;
      document.getElementById("account").hidden = false;
    }
    document.getElementById("detail").textContent =
      kind === "create"
        ? "The passkey is kept by the Quorvalin desktop application."
        : "Use a passkey kept by the Quorvalin desktop application.";
    offering = true;
    restartInputGuard();
    // No button takes the focus: a key pressed for the page must not answer for the user.
    document.body.dataset.ready = "true";
    // When the window was ready but for the input guard, for the benchmark's reading.
    performance.mark("quorvalin-consent-ready");
  }

  function showGone() {
    document.getElementById("origin").textContent = "This request has ended.";
    offering = false;
    restartInputGuard();
  }

  port.onMessage.addListener((message) => {
    if (message?.type === "gone") {
      showGone();
    }
  });
  port.onDisconnect.addListener(showGone);

  for (const type of ["keydown", "keyup", "pointerdown", "pointerup", "mousedown", "mouseup", "click"]) {
    window.addEventListener(type, holdEarlyInput, true);
  }
  window.addEventListener("focus", restartInputGuard);
  window.addEventListener("blur", restartInputGuard);
  document.addEventListener("visibilitychange", restartInputGuard);

  for (const button of buttons) {
    button.addEventListener("click", () => {
      offering = false;
      setButtonsEnabled(false);
      port.postMessage({
        type: "choice",
        choice: button.id,
        screen: { width: screen.width, height: screen.height },
      });
    });
  }
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && takesInput()) {
      buttons[2].click();
    }
  });

  const origin = query.get("origin");
  const kind = query.get("kind");
  if (query.get("request") && origin && (kind === "create" || kind === "get")) {
    show(origin, kind, query.get("user") ?? undefined, query.get("top") ?? undefined);
  } else {
    showGone();
  }
})();
