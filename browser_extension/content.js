// @ts-check
// The isolated world, at document start in every frame: carries the page world's requests to the
// background, one runtime port per request, and the background's answer back. The background
// learns this frame's origin and tab from the port itself, so nothing here is trusted for them.
// Message shapes: messages.js.
"use strict";

(() => {
  const ext = globalThis.browser ?? globalThis.chrome;
  // Extension events keep the background alive; the user may take minutes to decide.
  const keepAliveMilliseconds = 20000;
  const ports = new Map(); // page request id -> runtime port

  function answerPage(id, answer) {
    window.postMessage({ channel: "quorvalin-content", kind: "answer", id, ...answer }, location.origin);
  }

  // The background compares the frame's origin with its tab's top-level page; a frame of this
  // origin inside a frame of another one (A in B in A) is seen here.
  function sameOriginWithAncestors() {
    try {
      for (let frame = /** @type {Window} */ (window); frame !== window.top; frame = frame.parent) {
        if (frame.parent.location.origin !== location.origin) {
          return false;
        }
      }
      return true;
    } catch {
      return false; // a cross-origin ancestor's location cannot be read
    }
  }

  const getFrameId = /** @type {any} */ (ext.runtime).getFrameId; // Firefox's alone

  /**
   * What the background needs of this frame to serve it as WebAuthn does (PortRequest.frame):
   * its ancestors, its permissions policy where the browser shows it (undefined elsewhere, where
   * the background asks along the chain of frames from `parentFrameId`), and whether a click or
   * key press in it is recent enough for a create().
   */
  function frameOf(type) {
    const feature = type === "create" ? "publickey-credentials-create" : "publickey-credentials-get";
    const policy = /** @type {any} */ (document).featurePolicy; // Chromium's alone
    return {
      sameOriginWithAncestors: sameOriginWithAncestors(),
      policyAllows: typeof policy?.allowsFeature === "function" ? policy.allowsFeature(feature) : undefined,
      parentFrameId: parentFrameId(),
      activated: navigator.userActivation?.isActive === true,
    };
  }

  /** The browser's id of this frame's parent, where it tells it (Firefox); undefined at the top. */
  function parentFrameId() {
    if (window === window.top || typeof getFrameId !== "function") {
      return undefined;
    }
    try {
      const id = getFrameId(window.parent);
      return Number.isInteger(id) && id >= 0 ? id : undefined;
    } catch {
      return undefined;
    }
  }

  function forward(id, type, options, conditional) {
    const frame = frameOf(type);
    let answered = false;
    let port;
    try {
      port = ext.runtime.connect({ name: "request" });
    } catch (error) {
      // The extension was reloaded or removed under this page.
      answerPage(id, { error: { name: "NotAllowedError", message: String(error?.message ?? error) } });
      return;
    }
    const keepAlive = setInterval(() => port.postMessage({ type: "ping" }), keepAliveMilliseconds);
    const finish = () => {
      clearInterval(keepAlive);
      ports.delete(id);
    };
    port.onMessage.addListener((answer) => {
      if (answer?.offer !== undefined) {
        /** @type {any} */ (globalThis).quorvalinOffer?.(port, answer.offer); // autofill_field.js
        return;
      }
      answered = true;
      finish();
      port.disconnect();
      answerPage(id, answer);
    });
    port.onDisconnect.addListener(() => {
      finish();
      if (!answered) {
        answerPage(id, {
          error: { name: "NotAllowedError", message: "The extension stopped before answering." },
        });
      }
    });
    ports.set(id, port);
    try {
      port.postMessage({ type, options, frame, conditional });
    } catch (error) {
      // options the port cannot carry (a BigInt): nothing stays open for them
      answered = true;
      finish();
      port.disconnect();
      answerPage(id, { error: { name: "TypeError", message: String(error?.message ?? error) } });
    }
  }

  function cancel(id) {
    const port = ports.get(id);
    if (port) {
      port.postMessage({ type: "cancel" });
    }
  }

  // Whether the desktop serves as a platform authenticator: the background's last answer, read
  // from storage at once, without waking a stopped background; the background itself is told of
  // the question, and asks the host where its answer is missing, old or a no.
  async function rememberedAvailability() {
    try {
      const stored = await ext.storage.local.get("availability");
      const availability = /** @type {{available?: unknown} | undefined} */ (stored.availability);
      return typeof availability?.available === "boolean" ? availability.available : undefined;
    } catch {
      return undefined;
    }
  }

  async function answerAvailability(id) {
    const known = await rememberedAvailability();
    const asked = ext.runtime.sendMessage({ type: "availability" }).then(
      (answer) => answer?.available === true,
      () => false, // the extension was reloaded or removed under this page
    );
    const available = known ?? (await asked);
    window.postMessage({ channel: "quorvalin-content", kind: "availability", id, available }, location.origin);
  }

  // --- A child frame's permissions policy, where the browser does not show it to the frame ---

  function originOfUrl(url) {
    try {
      return new URL(url, location.href).origin;
    } catch {
      return "null";
    }
  }

  /** Whether `a` and `b` are one origin: an opaque origin ("null") is the same as none. */
  function sameOrigin(a, b) {
    return a === b && a !== "null";
  }

  /**
   * Whether this page's frame element `element` lets the document of `origin` in it use
   * `feature`, given that this page may: its `allow` attribute's allowlist for the feature (the
   * frame's `src` origin by default) where it names the feature, else the feature's default
   * allowlist, 'self' (this page's origin).
   */
  function allowsChild(element, origin, feature) {
    for (const directive of (element.getAttribute("allow") ?? "").split(";")) {
      const [name, ...allowlist] = directive.trim().split(/\s+/);
      if (name !== feature) {
        continue;
      }
      const items = allowlist.length === 0 ? ["'src'"] : allowlist;
      return items.some(
        (item) =>
          item === "*" ||
          (item === "'src'" && sameOrigin(originOfUrl(element.src), origin)) ||
          (item === "'self'" && sameOrigin(window.origin, origin)) ||
          sameOrigin(originOfUrl(item), origin),
      );
    }
    return sameOrigin(window.origin, origin);
  }

  // The background's question about a child frame's permissions policy (FramePolicyQuestion),
  // asked of this frame alone: the answer names this frame's own origin and parent, so that the
  // background asks on up the chain.
  ext.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (sender.id !== ext.runtime.id || message?.type !== "framePolicy" || typeof getFrameId !== "function") {
      return false;
    }
    const element = [...document.querySelectorAll("iframe, frame")].find(
      (each) => getFrameId(each) === message.frameId,
    );
    /** @type {FramePolicyAnswer} */
    const answer = {
      allowed: element !== undefined && allowsChild(element, message.origin, message.feature),
      origin: window.origin,
      parentFrameId: parentFrameId(),
    };
    sendResponse(answer);
    return false;
  });

  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || data?.channel !== "quorvalin-page" || typeof data.id !== "string") {
      return;
    }
    if (data.kind === "request" && (data.type === "create" || data.type === "get") && !ports.has(data.id)) {
      forward(data.id, data.type, data.options, data.conditional === true);
    } else if (data.kind === "cancel") {
      cancel(data.id);
    } else if (data.kind === "availability") {
      answerAvailability(data.id);
    } else if (data.kind === "signal") {
      ext.runtime.sendMessage({ type: "signal", signal: data.signal, options: data.options }).catch(() => {});
    }
  });
})();
