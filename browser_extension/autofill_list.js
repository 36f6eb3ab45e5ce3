// @ts-check
// The list of a site's passkeys under its sign-in field: an extension page in a frame that the
// isolated world (autofill_field.js) puts in the page. The page can neither read nor script it.
// It learns which request it serves from a key the isolated world posts to it alone, gets the
// identities from the background, and reports the user's pick with whether this document saw
// itself visible and unobstructed, long enough, when the pick was made (IntersectionObserver
// v2; a browser without it proves nothing and the background asks in the consent window).
// Message shapes: messages.js (ListMessage, ListAnswer).
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  // As long as the list must have been seen, whole and still, before a pick counts.
  const visibleMilliseconds = 500;
  const list = /** @type {HTMLElement} */ (document.getElementById("identities"));
  let port = null;
  let visibleSince = null; // performance.now() since when the browser reports us visible
  let countsTimer = 0;

  /** Whether the browser proves this document was visible, unobstructed, for long enough. */
  function proven() {
    return visibleSince !== null && performance.now() - visibleSince >= visibleMilliseconds;
  }

  /** Marks for whoever drives the page whether a pick now would count (visible long enough). */
  function noteVisibility(since) {
    visibleSince = since;
    clearTimeout(countsTimer);
    document.body.dataset.counts = "false";
    if (since !== null) {
      countsTimer = setTimeout(() => {
        document.body.dataset.counts = String(visibleSince === since);
      }, visibleMilliseconds + 1 - (performance.now() - since));
    }
  }

  function watchVisibility() {
    /** @type {any} */
    const options = { threshold: [1], trackVisibility: true, delay: 100 };
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const visible = /** @type {any} */ (entry).isVisible === true;
        if (!visible) {
          noteVisibility(null);
        } else if (visibleSince === null) {
          noteVisibility(entry.time);
        }
      }
    }, options);
    observer.observe(list);
  }

  function show(identities) {
    list.replaceChildren();
    for (const identity of identities) {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.role = "option";
      const name = document.createElement("bdi");
      name.className = "name";
      name.textContent = identity.userName;
      const kind = document.createElement("span");
      kind.className = "kind";
      kind.textContent = "Quorvalin passkey";
      button.append(name, kind);
      button.addEventListener("click", (event) => {
        if (event.isTrusted && port !== null) {
          port.postMessage({ type: "pick", credentialId: identity.credentialId, proven: proven() });
        }
      });
      item.append(button);
      list.append(item);
    }
    document.body.dataset.ready = "true";
  }

  function connect(key) {
    const opened = ext.runtime.connect({ name: "list" });
    opened.onMessage.addListener((message) => {
      if (message?.type === "identities" && Array.isArray(message.identities)) {
        port = opened;
        show(message.identities);
      }
    });
    opened.onDisconnect.addListener(() => {
      if (port === opened) {
        port = null;
        list.replaceChildren();
      }
    });
    opened.postMessage({ type: "hello", key });
  }

  // The key comes from the isolated world of the page around us; the page may post keys too,
  // but the background accepts only the one it made for this tab's request. The isolated world
  // also says when our frame moved, which the browser does not count against visibility: the
  // wait starts again (a page posting that too only delays its own user).
  window.addEventListener("message", (event) => {
    if (event.source !== window.parent) {
      return;
    }
    if (port === null && typeof event.data?.quorvalinList === "string") {
      connect(event.data.quorvalinList);
    } else if (event.data?.quorvalinMoved === true && visibleSince !== null) {
      noteVisibility(performance.now());
    }
  });
  watchVisibility();
})();
