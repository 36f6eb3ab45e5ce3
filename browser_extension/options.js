// @ts-check
// The settings page: the fallback to the browser's own passkeys, stored as storage.local
// "fallback" (absent means on). The background reads it for every request.
"use strict";

(async () => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const checkbox = /** @type {HTMLInputElement} */ (document.getElementById("fallback"));
  const stored = await ext.storage.local.get("fallback");
  checkbox.checked = stored.fallback !== false;
  checkbox.addEventListener("change", () => {
    ext.storage.local.set({ fallback: checkbox.checked });
  });
})();
