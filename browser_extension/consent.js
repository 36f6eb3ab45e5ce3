// The consent window: names the site and what it asks for, and reports the user's choice. The
// buttons stay disabled until the background has sent the request's details. Message shapes:
// messages.js.
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const key = new URLSearchParams(location.search).get("request") ?? "";
  const buttons = ["continue", "another", "cancel"].map((id) => document.getElementById(id));
  const port = ext.runtime.connect({ name: "consent" });

  function show(details) {
    document.getElementById("origin").textContent = details.origin;
    document.getElementById("action").textContent =
      details.kind === "create" ? `Create a passkey for ${details.userName ?? "this account"}` : "Sign in";
    document.getElementById("detail").textContent =
      details.kind === "create"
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
    if (message?.type === "details") {
      show(message);
    } else {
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

  port.postMessage({ type: "hello", key });
})();
