// The consent window: names the site and what it asks for, and reports the user's choice. What
// it shows comes in its own URL from the background, which alone opens this page; the buttons
// are enabled once that is shown. Message shapes: messages.js.
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const query = new URLSearchParams(location.search);
  const buttons = ["continue", "another", "cancel"].map((id) => document.getElementById(id));
  // Connected at once, so that the choice finds the channel open.
  const port = ext.runtime.connect({ name: "consent" });

  function show(origin, kind, userName) {
    document.getElementById("origin").textContent = origin;
    document.getElementById("action").textContent =
      kind === "create" ? `Create a passkey for ${userName ?? "this account"}` : "Sign in";
    document.getElementById("detail").textContent =
      kind === "create"
        ? "The passkey is kept by the Quorvalin desktop application."
        : "Use a passkey kept by the Quorvalin desktop application.";
    for (const button of buttons) {
      button.disabled = false;
    }
    // No button takes the focus: a key pressed for the page must not answer for the user.
    document.body.dataset.ready = "true";
  }

  function showGone() {
    document.getElementById("origin").textContent = "This request has ended.";
    for (const button of buttons) {
      button.disabled = true;
    }
  }

  port.onMessage.addListener((message) => {
    if (message?.type === "gone") {
      showGone();
    }
  });
  port.onDisconnect.addListener(showGone);

  for (const button of buttons) {
    button.addEventListener("click", () => {
      for (const each of buttons) {
        each.disabled = true;
      }
      port.postMessage({
        type: "choice",
        choice: button.id,
        screen: { width: screen.width, height: screen.height },
      });
    });
  }
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && !buttons[2].disabled) {
      buttons[2].click();
    }
  });

  const origin = query.get("origin");
  const kind = query.get("kind");
  if (query.get("request") && origin && (kind === "create" || kind === "get")) {
    show(origin, kind, query.get("user") ?? undefined);
  } else {
    showGone();
  }
})();
