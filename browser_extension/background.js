// @ts-check
// The background: takes each request from a frame's "request" port, asks the user in the consent
// window, and only then hands it to quorvalin-browser-host over one native port. The origin and
// the window come from the browser's sender information, never from the page; the answer goes
// back on the port of the frame that asked. Runs as Chromium's service worker and as Firefox's
// background script. Message shapes: messages.js.
"use strict";

const ext = globalThis.browser ?? globalThis.chrome;
// Chromium's service worker loads the conditional sign-in here; Firefox lists it in the manifest.
/** @type {any} */ (globalThis).importScripts?.("conditional.js");

const hostName = "com.quorvalin.autofill";
// Our own upper bound on a request's time-out, below either browser's.
const longestTimeoutMilliseconds = 10 * 60 * 1000;
// The COSE algorithms the desktop makes keys for (ES256, EdDSA); the host checks them again.
const supportedAlgorithms = [-7, -8];
// After the user agreed, the host ends the request within the options' timeout; this is the
// margin after which we stop waiting for it ourselves.
const hostMarginMilliseconds = 60 * 1000;
// An idle host is let go after this, so that the next request of a sign-up and sign-in pair
// finds it running and an idle browser keeps no process around.
const hostLingerMilliseconds = 10 * 1000;
const statusTimeoutMilliseconds = 60 * 1000;
// The options leave room in a host message (1 MiB) for the members around them.
const largestOptionsBytes = 1024 * 1024 - 4096;
// The longest user name the desktop keeps; it refuses a longer one only after the user agreed.
const largestUserNameBytes = 4096;
const consentSize = { width: 460, height: 320 };
// One request per tab at a time, as the browser's own WebAuthn has it, and no more than this many
// in flight across all tabs, so that no page can open window after window.
const mostRequestsInFlight = 8;

// --- Where the two browsers differ ----------------------------------------------------------

/** The reason a native port closed: Firefox sets port.error, Chromium runtime.lastError. */
function disconnectReason(port) {
  return port.error?.message ?? ext.runtime.lastError?.message ?? "The host exited.";
}

/** The sender frame's origin: Chromium gives sender.origin, Firefox only sender.url. */
function originOf(sender) {
  if (typeof sender.origin === "string") {
    return sender.origin;
  }
  try {
    return new URL(sender.url).origin;
  } catch {
    return "null";
  }
}

const isFirefox = ext.runtime.getURL("").startsWith("moz-extension:");

/**
 * What the running browser does with the options' timeout, measured: Chromium raises anything
 * below 180 s to 180 s and uses 5 minutes when none is given; Firefox clamps into 15-120 s and
 * uses 30 s when none is given.
 */
const timeoutRange = isFirefox
  ? { lowest: 15 * 1000, byDefault: 30 * 1000, highest: 120 * 1000 }
  : { lowest: 180 * 1000, byDefault: 5 * 60 * 1000, highest: longestTimeoutMilliseconds };

/**
 * What becomes of a tab's request when the tab asks again meanwhile, as the running browser's own
 * WebAuthn does it: Firefox aborts the earlier request and runs the new one, Chromium refuses the
 * new one.
 */
const laterRequestReplacesEarlier = "getBrowserInfo" in ext.runtime; // Firefox's alone

function hostIsMissing(reason) {
  return /not found|no such native application/i.test(reason);
}

// --- The native host ------------------------------------------------------------------------

/**
 * One native port, opened on demand, shared by every request in flight and let go when idle.
 * Each message waits under its id for one answer; when the port closes, everything waiting
 * learns it at once.
 */
function createHostLink() {
  let port = null;
  let lingerTimer = null;
  const waiting = new Map(); // host message id -> {answer(message), lost(reason)}

  function lose(reason) {
    port = null;
    const lost = [...waiting.values()];
    waiting.clear();
    for (const handlers of lost) {
      handlers.lost(reason);
    }
  }

  function open() {
    const opened = ext.runtime.connectNative(hostName);
    opened.onMessage.addListener((message) => {
      const handlers = typeof message?.id === "string" ? waiting.get(message.id) : undefined;
      if (!handlers) {
        console.warn("quorvalin: an answer for no request in flight", message);
        return;
      }
      waiting.delete(message.id);
      lingerIfIdle();
      handlers.answer(message);
    });
    opened.onDisconnect.addListener((closed) => {
      if (port === closed) {
        lose(disconnectReason(closed));
      }
    });
    port = opened;
  }

  function lingerIfIdle() {
    clearTimeout(lingerTimer);
    if (waiting.size > 0) {
      return;
    }
    lingerTimer = setTimeout(() => {
      if (port && waiting.size === 0) {
        port.disconnect();
        port = null;
      }
    }, hostLingerMilliseconds);
  }

  return {
    /**
     * Starts the host now, so that it is running by the time the user has agreed; nothing is
     * sent to it. Left alone, the port is let go like an idle one.
     */
    prepare() {
      try {
        if (!port) {
          open();
        }
      } catch {
        // out of reach: send() finds that out again and reports it
        port = null;
        return;
      }
      lingerIfIdle();
    },
    /** Sends a message that expects one answer. */
    send(message, handlers) {
      clearTimeout(lingerTimer);
      waiting.set(message.id, handlers);
      try {
        if (!port) {
          open();
        }
        port.postMessage(message);
      } catch (error) {
        // connectNative throws where the permission is missing; postMessage on a port that
        // just closed. Either way the host is out of reach.
        port = null;
        waiting.delete(message.id);
        queueMicrotask(() => handlers.lost(String(error?.message ?? error)));
      }
    },
    /** Stops waiting for an answer to `id`; the host, still working on it, is sent `cancel`. */
    forget(id) {
      if (!waiting.delete(id)) {
        return;
      }
      if (port) {
        port.postMessage({ id, type: "cancel" });
      }
      lingerIfIdle();
    },
  };
}

const host = createHostLink();

// --- Requests -------------------------------------------------------------------------------

const requests = new Map(); // consent key -> request record

/** The options' timeout as the running browser corrects it, within our own upper bound. */
function timeoutOf(options) {
  const timeout = options.timeout;
  if (!Number.isFinite(timeout) || timeout <= 0) {
    return timeoutRange.byDefault;
  }
  return Math.min(Math.max(timeout, timeoutRange.lowest), timeoutRange.highest, longestTimeoutMilliseconds);
}

/**
 * Whether the desktop can serve the request. A creation that names none of its algorithms (an
 * empty list means the defaults, ES256 among them) or asks for a cross-platform authenticator
 * is the browser's own to serve: it goes there before anyone is asked.
 */
function isOurs(type, options) {
  if (type !== "create") {
    return true;
  }
  if (options.authenticatorSelection?.authenticatorAttachment === "cross-platform") {
    return false;
  }
  const parameters = options.pubKeyCredParams;
  return (
    !Array.isArray(parameters) ||
    parameters.length === 0 ||
    parameters.some((p) => p?.type === "public-key" && supportedAlgorithms.includes(p.alg))
  );
}

/**
 * The client extension outputs as the running browser gives them for an authenticator without
 * the extensions the desktop does not process (measured per browser against its own WebAuthn
 * and virtual authenticator; Firefox's has hmac-secret, so its hmacCreateSecret is the
 * standard's false); credProps is the client's own, and every passkey of ours is discoverable.
 * Outputs the desktop gave are kept.
 */
function extensionOutputs(type, asked, given) {
  const outputs = given !== null && typeof given === "object" ? { ...given } : {};
  if (asked === null || typeof asked !== "object") {
    return outputs;
  }
  const add = (key, value) => {
    if (outputs[key] === undefined) {
      outputs[key] = value;
    }
  };
  if (type === "create") {
    if (asked.credProps === true) {
      add("credProps", { rk: true });
    }
    if (asked.hmacCreateSecret === true) {
      add("hmacCreateSecret", false);
    }
    if (!isFirefox && typeof asked.largeBlob?.support === "string") {
      add("largeBlob", { supported: false });
    }
    if (!isFirefox && asked.credBlob !== undefined) {
      add("credBlob", false);
    }
  } else {
    if (typeof asked.appid === "string") {
      add("appid", false);
    }
    if (asked.largeBlob?.read === true) {
      add("largeBlob", {});
    }
    if (!isFirefox && asked.getCredBlob === true) {
      add("getCredBlob", ""); // an empty ArrayBuffer in the page (page.js)
    }
  }
  return outputs;
}

async function fallbackAllowed() {
  try {
    const stored = await ext.storage.local.get("fallback");
    return stored.fallback !== false;
  } catch {
    return true; // the setting cannot be read: the default
  }
}

function isSecureOrigin(origin) {
  const url = new URL(origin);
  return url.protocol === "https:" || (url.protocol === "http:" && url.hostname === "localhost");
}

/**
 * Where the requesting frame sits, as WebAuthn needs it: `topOrigin` (the tab's page, from the
 * browser) for a frame that is not same-origin with all its ancestors, or a refusal as the
 * browser refuses: a frame whose permissions policy does not allow the ceremony, a create()
 * from a cross-origin frame without a user's click or key press in it. `frame` is what the
 * frame's isolated world saw (PortRequest.frame); it can only make a frame more cross-origin.
 * @returns {Promise<{topOrigin?: string, refusal?: string}>} one of the two
 */
async function framingOf(sender, origin, type, frame) {
  if (origin === "null" || !isSecureOrigin(origin)) {
    return { refusal: "This frame's origin cannot use passkeys." };
  }
  if (sender.frameId === 0) {
    return {};
  }
  let top = "null";
  try {
    top = new URL(sender.tab.url).origin;
  } catch {
    // no tab URL: the top-level origin is unknown and the frame is refused below
  }
  if (top === "null" || !isSecureOrigin(top)) {
    return { refusal: "The page around this frame cannot use passkeys." };
  }
  const feature = type === "create" ? "publickey-credentials-create" : "publickey-credentials-get";
  const policy =
    typeof frame?.policyAllows === "boolean"
      ? { allowed: frame.policyAllows, ancestors: [] }
      : await policyAlongChain(sender, origin, feature, frame?.parentFrameId);
  if (!policy.allowed) {
    return { refusal: `The frame's permissions policy does not allow "${feature}".` };
  }
  const sameOrigin =
    top === origin && frame?.sameOriginWithAncestors === true && policy.ancestors.every((each) => each === origin);
  if (sameOrigin) {
    return {};
  }
  if (type === "create" && frame?.activated !== true) {
    return { refusal: "A passkey can be created in this frame only after a click or key press in it." };
  }
  return { topOrigin: top };
}

// Deeper than any page nests frames; a longer chain is refused.
const deepestFrameChain = 32;

/**
 * Where the browser offers no view of a frame's permissions policy (Firefox): the policy as the
 * browser works it out, from the top down. Each frame on the chain is asked, in its isolated
 * world (content.js), whether its frame element for the child delegates `feature` to the
 * child's origin; a frame has the feature only where its parent has it too. The top page has it
 * (its default allowlist is 'self'). A frame that does not answer (no content script runs in
 * it) refuses.
 * @param {number | undefined} parentFrameId  the requesting frame's parent, from its isolated world
 * @returns {Promise<{allowed: boolean, ancestors: string[]}>} ancestors: the origins seen above
 */
async function policyAlongChain(sender, origin, feature, parentFrameId) {
  const ancestors = [];
  let child = { frameId: sender.frameId, origin, parentFrameId };
  while (child.frameId !== 0) {
    if (!Number.isInteger(child.parentFrameId) || ancestors.length >= deepestFrameChain) {
      return { allowed: false, ancestors };
    }
    /** @type {FramePolicyAnswer | undefined} */
    let answer;
    try {
      answer = await ext.tabs.sendMessage(
        sender.tab.id,
        { type: "framePolicy", frameId: child.frameId, origin: child.origin, feature },
        { frameId: child.parentFrameId },
      );
    } catch {
      answer = undefined; // no content script there: an unknown policy, refused
    }
    if (answer?.allowed !== true || typeof answer.origin !== "string") {
      return { allowed: false, ancestors };
    }
    ancestors.push(answer.origin);
    child = { frameId: child.parentFrameId, origin: answer.origin, parentFrameId: answer.parentFrameId };
  }
  return { allowed: true, ancestors };
}

async function windowFrameOf(windowId) {
  try {
    const { left, top, width, height } = await ext.windows.get(windowId);
    return [left, top, width, height].every(Number.isFinite)
      ? { x: left, y: top, width, height }
      : undefined;
  } catch {
    return undefined;
  }
}

function answer(request, reply) {
  if (request.phase === "done") {
    return;
  }
  request.phase = "done";
  clearTimeout(request.timer);
  requests.delete(request.key);
  closeConsent(request);
  if (request.hostId) {
    host.forget(request.hostId);
  }
  if (reply !== null) {
    try {
      request.port.postMessage(reply);
    } catch {
      // the frame went away meanwhile
    }
  }
}

function fail(request, name, message) {
  answer(request, { error: { name, message } });
}

/** Hands the request to the browser's own implementation where the settings allow it. */
async function fallBackOrFail(request, name, message) {
  if (await request.fallbackAllowed) {
    fallBack(request);
  } else {
    fail(request, name, message);
  }
}

async function fallBack(request) {
  if (request.phase === "done") {
    return;
  }
  // The browser's own WebAuthn wants the requesting page focused, not our window: its tab
  // active in a focused window.
  await closeConsent(request);
  try {
    await ext.tabs.update(request.sender.tab.id, { active: true });
    await ext.windows.update(request.sender.tab.windowId, { focused: true });
  } catch {
    // the window is gone: the page's call fails in the browser's own way
  }
  answer(request, { fallback: true });
}

/** Closes the request's consent window if it is open; resolves once it is gone. */
function closeConsent(request) {
  const windowId = request.consentWindowId;
  request.consentWindowId = null;
  return windowId === null ? Promise.resolve() : ext.windows.remove(windowId).catch(() => {});
}

async function openConsent(request) {
  const frame = request.window;
  const position = frame
    ? {
        left: Math.max(0, Math.round(frame.x + (frame.width - consentSize.width) / 2)),
        top: Math.max(0, Math.round(frame.y + (frame.height - consentSize.height) / 3)),
      }
    : {};
  const created = await ext.windows.create({
    url: ext.runtime.getURL(`consent.html?${consentQuery(request)}`),
    type: "popup",
    ...consentSize,
    ...position,
  });
  if (request.phase !== "consent") {
    // answered (or chosen in the window) before the browser told us the window's id
    ext.windows.remove(created.id).catch(() => {});
  } else {
    request.consentWindowId = created.id;
  }
}

/**
 * Whether `request` may join the requests in flight; ends the one of them or `request` that
 * the rules above end.
 */
function admit(request) {
  const tab = request.sender.tab.id;
  const earlier = [...requests.values()].find((other) => other.sender.tab.id === tab);
  if (earlier !== undefined) {
    if (!laterRequestReplacesEarlier && !earlier.conditional) {
      fail(request, "OperationError", "A request is already pending.");
      return false;
    }
    fail(earlier, "AbortError", "The operation was aborted.");
  }
  if (requests.size >= mostRequestsInFlight) {
    fail(request, "NotAllowedError", "Too many passkey requests are waiting: finish one first.");
    return false;
  }
  return true;
}

/**
 * What in the options is larger than the desktop keeps or a host message carries, said for the
 * page with the limit; undefined when nothing is. `size`: the options' JSON in bytes.
 */
function oversized(type, options, size) {
  const name = type === "create" ? options.user?.name : undefined;
  const nameBytes = typeof name === "string" ? new TextEncoder().encode(name).length : 0;
  if (nameBytes > largestUserNameBytes) {
    return `\`user.name\` is longer than ${largestUserNameBytes} bytes (${nameBytes})`;
  }
  if (size > largestOptionsBytes) {
    const [given, most] = [size, largestOptionsBytes].map((bytes) => bytes.toLocaleString("en-US"));
    return `The options are ${given} bytes; the host accepts at most ${most}.`;
  }
  return undefined;
}

async function start(request, message) {
  const { sender } = request;
  if (
    (message?.type !== "create" && message?.type !== "get") ||
    message.options === null ||
    typeof message.options !== "object"
  ) {
    fail(request, "TypeError", "The request could not be read.");
    return;
  }
  request.type = message.type;
  request.options = message.options;
  if (!isOurs(message.type, message.options)) {
    answer(request, { fallback: true });
    return;
  }
  request.origin = originOf(sender);
  const framing = await framingOf(sender, request.origin, request.type, message.frame);
  if (framing.refusal) {
    fail(request, "NotAllowedError", framing.refusal);
    return;
  }
  request.topOrigin = framing.topOrigin;
  let size;
  try {
    size = new TextEncoder().encode(JSON.stringify(message.options)).length;
  } catch {
    // what JSON cannot carry (a BigInt, which Firefox's ports pass)
    fail(request, "TypeError", "The request could not be read.");
    return;
  }
  const tooLarge = oversized(request.type, message.options, size);
  if (tooLarge !== undefined) {
    fail(request, "NotAllowedError", tooLarge);
    return;
  }
  if (!admit(request)) {
    return;
  }
  const timeout = timeoutOf(message.options);
  request.timer = setTimeout(() => {
    fail(request, "NotAllowedError", "The request timed out before the user chose.");
  }, timeout);
  request.timeout = timeout;
  // The browser window's frame is asked for meanwhile: the consent window waits for it.
  const browserWindow = windowFrameOf(sender.tab.windowId);
  if (await namesOnlyOthers(request)) {
    request.fallbackAllowed = fallbackAllowed();
    fallBackOrFail(request, "NotAllowedError", "None of the allowed credentials is Quorvalin's.");
    return;
  }
  if (message.conditional === true) {
    offerIdentities(request, browserWindow);
    return;
  }
  request.phase = "consent";
  requests.set(request.key, request);
  // Only the window's position waits: the setting is needed once the host has answered, and
  // the host starts while the user decides.
  request.fallbackAllowed = fallbackAllowed();
  host.prepare();
  request.window = await browserWindow;
  if (request.phase !== "done") {
    await openConsent(request).catch((error) => {
      fail(request, "NotAllowedError", `The consent window could not be opened: ${error.message}`);
    });
  }
}

/**
 * Whether a sign-in allows only credentials the system's identity store does not hold (the host
 * answers from the store, without the desktop): those go to the browser before anyone is asked.
 * False when unknown (no host, an error): the user is asked as usual.
 * @returns {Promise<boolean>}
 */
function namesOnlyOthers(request) {
  const allowed = request.options.allowCredentials;
  if (request.type !== "get" || !Array.isArray(allowed) || allowed.length === 0) {
    return Promise.resolve(false);
  }
  return storedIdentities(request).then((held) => {
    const ids = new Set((held ?? []).map((identity) => identity.credentialId));
    return held !== null && !allowed.some((credential) => ids.has(credential?.id));
  });
}

function sendToHost(request, screen) {
  request.phase = "host";
  clearTimeout(request.timer);
  request.timer = setTimeout(() => {
    fail(request, "NotAllowedError", "The Quorvalin host did not answer in time.");
  }, request.timeout + hostMarginMilliseconds);
  request.hostId = crypto.randomUUID();
  /** @type {HostRequest} */
  const message = {
    id: request.hostId,
    type: request.type,
    origin: request.origin,
    options: { ...request.options, timeout: request.timeout },
  };
  if (request.topOrigin !== undefined) {
    message.topOrigin = request.topOrigin;
  }
  if (request.window) {
    message.window = request.window;
  }
  if (request.credentialId !== undefined) {
    message.credentialId = request.credentialId;
  }
  if (screen) {
    message.screen = screen;
  }
  host.send(message, {
    answer: (reply) => {
      if (reply.result !== undefined && reply.result !== null && typeof reply.result === "object") {
        const result = { ...reply.result };
        result.clientExtensionResults = extensionOutputs(
          request.type,
          request.options.extensions,
          result.clientExtensionResults,
        );
        answer(request, { result });
      } else if (reply.error?.reason === "credentialNotFound") {
        fallBackOrFail(request, reply.error.name ?? "NotAllowedError", reply.error.message ?? "");
      } else {
        fail(request, reply.error?.name ?? "NotAllowedError", reply.error?.message ?? "");
      }
    },
    lost: (reason) => {
      fallBackOrFail(request, "NotAllowedError", `The Quorvalin host is unavailable: ${reason}`);
    },
  });
}

function screenFrom(value) {
  const width = value?.width;
  const height = value?.height;
  return Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0
    ? { width, height }
    : undefined;
}

function decide(request, choice, screen) {
  if (request.phase !== "consent") {
    return;
  }
  if (choice === "continue") {
    // The host's message first: closing a window keeps the browser busy for a while.
    sendToHost(request, screenFrom(screen));
    closeConsent(request);
  } else if (choice === "another") {
    request.phase = "fallback";
    fallBack(request);
  } else if (request.conditional) {
    offerAgain(request);
  } else {
    fail(request, "NotAllowedError", "The user cancelled the request.");
  }
}

// --- Ports ----------------------------------------------------------------------------------

/** A frame's request: the first message starts it, "cancel" aborts it, closing it drops it. */
function acceptRequestPort(port) {
  const sender = port.sender;
  if (sender?.id !== ext.runtime.id || !sender.tab || !Number.isInteger(sender.frameId)) {
    port.disconnect();
    return;
  }
  const request = {
    key: crypto.randomUUID(),
    port,
    sender,
    phase: "new",
    timer: null,
    consentWindowId: null,
    hostId: null,
    fallbackAllowed: null, // Promise<boolean>, read once the user is asked
  };
  port.onMessage.addListener((message) => {
    if (request.phase === "new") {
      request.phase = "starting";
      start(request, message).catch((error) => fail(request, "NotAllowedError", String(error)));
    } else if (message?.type === "cancel") {
      fail(request, "AbortError", "The page aborted the request.");
    } else {
      noteListControl(request, message);
    }
  });
  port.onDisconnect.addListener(() => answer(request, null));
}

/**
 * The consent window's query: its request's key and what it shows. The window needs no round
 * trip to show them; only this extension can open its pages.
 * @returns {string} ConsentQuery as URL parameters
 */
function consentQuery(request) {
  const query = new URLSearchParams({ request: request.key, origin: request.origin, kind: request.type });
  if (request.topOrigin !== undefined) {
    query.set("top", request.topOrigin);
  }
  if (request.type === "create" && typeof request.options.user?.name === "string") {
    query.set("user", request.options.user.name);
  }
  if (request.pickedName !== undefined) {
    query.set("user", request.pickedName);
  }
  return query.toString();
}

/**
 * The consent window reports the user's choice. Its request is the one its own URL names, as
 * the browser reports that URL; a window whose request has ended is told so.
 */
function acceptConsentPort(port) {
  const sender = port.sender;
  const page = ext.runtime.getURL("consent.html");
  if (sender?.id !== ext.runtime.id || !sender.url?.startsWith(`${page}?`)) {
    port.disconnect();
    return;
  }
  const key = new URL(sender.url).searchParams.get("request");
  const waiting = () => {
    const request = requests.get(key);
    return request?.phase === "consent" ? request : null;
  };
  if (waiting() === null) {
    port.postMessage({ type: "gone" });
    return;
  }
  port.onMessage.addListener((message) => {
    if (message?.type !== "choice") {
      return;
    }
    const request = waiting();
    if (request === null) {
      port.postMessage({ type: "gone" });
    } else {
      decide(request, message.choice, message.screen);
    }
  });
}

ext.runtime.onConnect.addListener((port) => {
  if (port.name === "request") {
    acceptRequestPort(port);
  } else if (port.name === "consent") {
    acceptConsentPort(port);
  } else if (port.name === "list") {
    acceptListPort(port);
  } else {
    port.disconnect();
  }
});

ext.windows.onRemoved.addListener((windowId) => {
  for (const request of requests.values()) {
    if (request.consentWindowId === windowId) {
      request.consentWindowId = null;
      if (request.conditional) {
        offerAgain(request);
      } else {
        fail(request, "NotAllowedError", "The consent window was closed.");
      }
    }
  }
});

// --- The toolbar button's status ------------------------------------------------------------

/** @returns {Promise<StatusAnswer>} */
function hostStatus() {
  return new Promise((resolve) => {
    const id = crypto.randomUUID();
    const timer = setTimeout(() => {
      host.forget(id);
      resolve({ hostInstalled: true, desktopReachable: false, message: "The host did not answer." });
    }, statusTimeoutMilliseconds);
    host.send(
      { id, type: "status" },
      {
        answer: (reply) => {
          clearTimeout(timer);
          resolve({
            hostInstalled: true,
            desktopReachable: reply.result?.desktopReachable === true,
            message: String(reply.result?.message ?? reply.error?.message ?? ""),
          });
        },
        lost: (reason) => {
          clearTimeout(timer);
          resolve({ hostInstalled: !hostIsMissing(reason), desktopReachable: false, message: reason });
        },
      },
    );
  });
}

/** Asks the host for its status and keeps what it says for the pages' capability questions. */
async function checkedStatus() {
  const status = await hostStatus();
  await rememberAvailability(status.hostInstalled && status.desktopReachable);
  return status;
}

// --- What pages are told: is there a platform authenticator ---------------------------------

// A yes is trusted this long before the host is asked again (behind the answer); a no is
// checked again behind every answer, so that installing the host or starting the desktop shows
// at the next question.
const availabilityTrustedMilliseconds = 5 * 60 * 1000;
let availabilityCheck = null; // Promise<boolean> while the host is being asked

/**
 * The last answer, kept in local storage, where it outlives a stopped service worker and the
 * content scripts read it without waking one.
 * @returns {Promise<{available: boolean, at: number} | undefined>}
 */
async function rememberedAvailability() {
  try {
    const stored = await ext.storage.local.get("availability");
    return /** @type {{available: boolean, at: number} | undefined} */ (stored.availability);
  } catch {
    return undefined;
  }
}

async function rememberAvailability(available) {
  try {
    await ext.storage.local.set({ availability: { available, at: Date.now() } });
  } catch {
    // not kept: the next question asks the host again
  }
}

function checkAvailability() {
  availabilityCheck ??= checkedStatus()
    .then((status) => status.hostInstalled && status.desktopReachable)
    .finally(() => {
      availabilityCheck = null;
    });
  return availabilityCheck;
}

/**
 * Whether our host is installed and the desktop can be reached or started, for a page's
 * question: the last answer at once when there is one (the host asked again behind it when it is
 * a no or old), else the host's.
 * @returns {Promise<boolean>}
 */
async function platformAvailability() {
  const known = await rememberedAvailability();
  if (known === undefined) {
    return checkAvailability();
  }
  if (!known.available || Date.now() - known.at > availabilityTrustedMilliseconds) {
    checkAvailability().catch(() => {});
  }
  return known.available;
}

/**
 * A page's signal about its passkeys, for the desktop: to the host under the page's origin as
 * the browser reports it; a frame's, or an origin that cannot use passkeys, goes nowhere. One-way.
 * @param {chrome.runtime.MessageSender} sender
 * @param {{signal: string, options: object}} message
 */
function sendSignal(sender, message) {
  const origin = originOf(sender);
  if (sender.frameId !== 0 || origin === "null" || !isSecureOrigin(origin) || typeof message.options !== "object") {
    return;
  }
  /** @type {HostRequest} */
  const signal = { id: crypto.randomUUID(), type: "signal", kind: message.signal, origin, options: message.options };
  host.send(signal, { answer: () => {}, lost: () => {} });
}

ext.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== ext.runtime.id) {
    return false;
  }
  const fromOurPage = sender.url?.startsWith(ext.runtime.getURL(""));
  if (fromOurPage && message?.type === "status") {
    checkedStatus().then(sendResponse);
    return true;
  }
  if (sender.tab && message?.type === "signal") {
    sendSignal(sender, message);
    return false;
  }
  if (sender.tab && message?.type === "availability") {
    platformAvailability().then(
      (available) => sendResponse({ available }),
      () => sendResponse({ available: false }),
    );
    return true;
  }
  return false;
});
