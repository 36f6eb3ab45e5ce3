// @ts-check
// The isolated world's part of a conditional sign-in: when the background offers this frame's
// conditional request a list of the site's passkeys (content.js hands the offer here), the list
// is shown under the sign-in field (autocomplete="... webauthn") whenever it has the focus, in a
// frame of the extension's own page (autofill_list.html). The browser proves to that page
// whether it is visible and unobstructed, but not whether the frame moved under the pointer:
// every change of its rectangle is reported to the background, which lets no pick count soon
// after one. Message shapes: messages.js (ListOffer, PortControl).
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  const listUrl = ext.runtime.getURL("autofill_list.html");
  const listOrigin = new URL(listUrl).origin;
  const rowHeight = 44; // extension.css .autofill-list button
  const listPadding = 8;

  function isSignInField(element) {
    return (
      element instanceof HTMLInputElement &&
      (element.getAttribute("autocomplete") ?? "").toLowerCase().split(/\s+/).includes("webauthn")
    );
  }

  /**
   * Serves one offer on the request's `port` until the request ends: the list frame follows
   * the focused sign-in field; a closed offer takes it away.
   * @param {chrome.runtime.Port} port
   * @param {{key: string, count: number}} offer
   */
  function serve(port, offer) {
    const frame = document.createElement("iframe");
    frame.src = listUrl;
    frame.setAttribute("aria-label", "Passkeys for this site");
    frame.style.cssText =
      "position:absolute;display:none;border:1px solid #c7c7cc;border-radius:8px;background:#fff;" +
      "box-shadow:0 4px 16px rgba(0,0,0,.18);z-index:2147483647;margin:0;padding:0;" +
      `height:${offer.count * rowHeight + listPadding}px;color-scheme:light`;
    frame.addEventListener("load", () => {
      frame.contentWindow?.postMessage({ quorvalinList: offer.key }, listOrigin);
    });
    let field = null;
    let watching = 0;
    let lastRect = "";

    function place() {
      const box = field.getBoundingClientRect();
      frame.style.left = `${Math.round(box.left + scrollX)}px`;
      frame.style.top = `${Math.round(box.bottom + scrollY + 4)}px`;
      frame.style.width = `${Math.max(Math.round(box.width), 260)}px`;
    }

    function watch() {
      const box = frame.getBoundingClientRect();
      const rect = `${box.x},${box.y},${box.width},${box.height}`;
      if (rect !== lastRect) {
        lastRect = rect;
        port.postMessage({ type: "moved" });
        frame.contentWindow?.postMessage({ quorvalinMoved: true }, listOrigin);
      }
      watching = requestAnimationFrame(watch);
    }

    function open(target) {
      field = target;
      if (!frame.isConnected) {
        document.documentElement.append(frame);
      }
      frame.style.display = "block";
      place();
      cancelAnimationFrame(watching);
      watching = requestAnimationFrame(watch);
    }

    function hide() {
      frame.style.display = "none";
      cancelAnimationFrame(watching);
      lastRect = "";
      field = null;
    }

    const onFocus = (event) => {
      if (isSignInField(event.target)) {
        open(event.target);
      }
    };
    // Focus moving into the list itself keeps it; anywhere else hides it.
    const onBlur = () =>
      setTimeout(() => {
        if (field !== null && document.activeElement !== frame && !isSignInField(document.activeElement)) {
          hide();
        }
      }, 0);
    const onResize = () => field !== null && place();
    document.addEventListener("focusin", onFocus, true);
    document.addEventListener("focusout", onBlur, true);
    window.addEventListener("resize", onResize);
    if (isSignInField(document.activeElement)) {
      open(document.activeElement);
    }

    const end = () => {
      hide();
      frame.remove();
      document.removeEventListener("focusin", onFocus, true);
      document.removeEventListener("focusout", onBlur, true);
      window.removeEventListener("resize", onResize);
    };
    port.onMessage.addListener((message) => {
      if (message?.offer === undefined || message.offer.closed === true) {
        end(); // the request's answer, or the user picked
      }
    });
    port.onDisconnect.addListener(end);
  }

  /** @type {any} */ (globalThis).quorvalinOffer = (port, offer) => {
    if (typeof offer?.key === "string" && Number.isInteger(offer.count) && offer.count > 0) {
      serve(port, offer);
    }
  };
})();
