// @ts-check
// The toolbar button's popup: asks the background for the host's status (the host runs the
// configuration flow) and shows whether the host is installed and the desktop reachable.
"use strict";

(async () => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const yesNo = (value) => (value ? "yes" : "no");
  /** @type {StatusAnswer} */
  const status = await ext.runtime.sendMessage({ type: "status" });
  document.getElementById("host").textContent = yesNo(status.hostInstalled);
  document.getElementById("desktop").textContent = status.hostInstalled
    ? yesNo(status.desktopReachable)
    : "unknown";
  document.getElementById("message").textContent = status.hostInstalled
    ? status.message
    : `quorvalin-browser-host is not installed for this browser (${status.message}).`;
  document.body.dataset.ready = "true";
})();
