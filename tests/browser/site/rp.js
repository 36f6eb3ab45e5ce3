// The relying party's page script, written as a site writes it: options from the server become
// ArrayBuffers, navigator.credentials does the ceremony, the credential goes back to the server
// encoded by hand, and the server's verdict is the result, with how long the browser's call took
// as the page measures it (and when it started, in milliseconds since the epoch). The tests call window.rp.* and read the JSON it resolves with;
// nothing here throws.
'use strict';

const base64url = {
  encode(buffer) {
    const bytes = new Uint8Array(buffer);
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  },
  decode(text) {
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  },
};

async function post(path, body) {
  const answer = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return answer.json();
}

function describeError(error) {
  return {
    name: error?.name,
    message: error?.message,
    isDOMException: error instanceof DOMException,
  };
}

function withDescriptorBuffers(descriptors) {
  return (descriptors ?? []).map((d) => ({ ...d, id: base64url.decode(d.id) }));
}

// What the page itself sees of the credential, beyond what the server checks.
function describeCredential(credential) {
  const json = typeof credential.toJSON === 'function' ? credential.toJSON() : undefined;
  return {
    isPublicKeyCredential: credential instanceof PublicKeyCredential,
    type: credential.type,
    authenticatorAttachment: credential.authenticatorAttachment,
    extensions: extensionResultsSeen(credential.getClientExtensionResults()),
    toJSONAgrees: json !== undefined && json.id === credential.id &&
      json.rawId === base64url.encode(credential.rawId) &&
      json.response.clientDataJSON === base64url.encode(credential.response.clientDataJSON),
    looks: looksOf(credential),
  };
}

// The client extension results, each ArrayBuffer in them as {ArrayBuffer: its bytes in
// base64url} (JSON would make it {}).
function extensionResultsSeen(results) {
  return JSON.parse(JSON.stringify(results, (key, value) =>
    (value instanceof ArrayBuffer ? { ArrayBuffer: base64url.encode(value) } : value)));
}

// How a credential looks to a page's feature detection and logging: the same for any
// authenticator's credential.
function looksOf(credential) {
  const getter = (prototype, key) => Object.getOwnPropertyDescriptor(prototype, key).get;
  const { response } = credential;
  const json = JSON.parse(JSON.stringify(credential));
  return {
    ownKeys: [...Reflect.ownKeys(credential), ...Reflect.ownKeys(response)].map(String),
    tags: [credential, response].map((o) => Object.prototype.toString.call(o)),
    isAuthenticatorResponse: response instanceof AuthenticatorResponse,
    gettersAgree: getter(Credential.prototype, 'id').call(credential) === credential.id &&
      getter(PublicKeyCredential.prototype, 'rawId').call(credential) === credential.rawId &&
      getter(PublicKeyCredential.prototype, 'response').call(credential) === response &&
      getter(AuthenticatorResponse.prototype, 'clientDataJSON').call(response) ===
        response.clientDataJSON,
    jsonKeys: Object.keys(json).sort(),
    responseJsonKeys: Object.keys(json.response).sort(),
  };
}

// The functions a page may inspect to tell the browser's WebAuthn from a stand-in: their
// names, lengths and source text.
function functionsSeen() {
  const getter = (prototype, key) => Object.getOwnPropertyDescriptor(prototype, key).get;
  const functions = {
    create: navigator.credentials.create,
    get: navigator.credentials.get,
    isUserVerifyingPlatformAuthenticatorAvailable:
      PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable,
    getClientCapabilities: PublicKeyCredential.getClientCapabilities,
    toString: Function.prototype.toString,
    rawId: getter(PublicKeyCredential.prototype, 'rawId'),
    id: getter(Credential.prototype, 'id'),
    toJSON: PublicKeyCredential.prototype.toJSON,
    getTransports: AuthenticatorAttestationResponse.prototype.getTransports,
  };
  const seen = {};
  for (const [key, f] of Object.entries(functions)) {
    if (typeof f === 'function') {
      seen[key] = { name: f.name, length: f.length, text: Function.prototype.toString.call(f),
        ownText: f.toString(), hasPrototype: 'prototype' in f };
    }
  }
  return seen;
}

let current = null;  // the AbortController of the request in flight

function signalFor(request) {
  current = new AbortController();
  if (request.preAborted) current.abort();
  return current.signal;
}

async function register(request) {
  const { ticket, options } = await post('/registration/options', request);
  const publicKey = {
    ...options,
    challenge: base64url.decode(options.challenge),
    user: { ...options.user, id: base64url.decode(options.user.id) },
    excludeCredentials: withDescriptorBuffers(options.excludeCredentials),
  };
  let credential;
  const start = performance.now();
  try {
    credential = await navigator.credentials.create({ publicKey, signal: signalFor(request) });
  } catch (error) {
    return { ok: false, error: describeError(error), elapsedMs: performance.now() - start };
  }
  const elapsedMs = performance.now() - start;
  const response = credentialJSON(credential, {
    clientDataJSON: base64url.encode(credential.response.clientDataJSON),
    attestationObject: base64url.encode(credential.response.attestationObject),
    transports: credential.response.getTransports(),
  });
  return verified('/registration/verify', ticket, credential, response, { elapsedMs, start });
}

async function signIn(request) {
  const { ticket, options } = await post('/authentication/options', request);
  const publicKey = {
    ...options,
    challenge: base64url.decode(options.challenge),
    allowCredentials: withDescriptorBuffers(options.allowCredentials),
  };
  const call = { publicKey, signal: signalFor(request) };
  if (request.mediation) call.mediation = request.mediation;
  let credential;
  const start = performance.now();
  try {
    credential = await navigator.credentials.get(call);
  } catch (error) {
    return { ok: false, error: describeError(error), elapsedMs: performance.now() - start };
  }
  const elapsedMs = performance.now() - start;
  const { response: assertion } = credential;
  const response = credentialJSON(credential, {
    clientDataJSON: base64url.encode(assertion.clientDataJSON),
    authenticatorData: base64url.encode(assertion.authenticatorData),
    signature: base64url.encode(assertion.signature),
    userHandle: assertion.userHandle ? base64url.encode(assertion.userHandle) : undefined,
  });
  return verified('/authentication/verify', ticket, credential, response, { elapsedMs, start });
}

/** The JSON a site posts to its server: the credential's own members around `response`. */
function credentialJSON(credential, response) {
  return {
    id: credential.id,
    rawId: base64url.encode(credential.rawId),
    type: credential.type,
    authenticatorAttachment: credential.authenticatorAttachment ?? undefined,
    clientExtensionResults: credential.getClientExtensionResults(),
    response,
  };
}

/** Posts `response` to the server's `path` for verification, with the call's timing. */
async function verified(path, ticket, credential, response, { elapsedMs, start }) {
  const server = await post(path, { ticket, response });
  return { ok: server.verified === true, client: describeCredential(credential), server, elapsedMs,
    startedAt: performance.timeOrigin + start };
}

// Embedded sign-in: the page puts another site's page in a frame, which runs rp.* calls its
// parent posts to it (rp.inFrame too, for a frame in a frame) and posts back their results.
// With `afterClick` the frame shows a button over all of it and makes the call when it is
// clicked, as a user's click there starts it.
let frameCalls = 0;
let clickTarget;  // the centre of a frame waiting for its click, in this page's viewport

/**
 * Runs `window.rp[call](request)` in a new frame of `src` with the permissions policy `allow`
 * (and the sandbox flags `sandbox`, where given) and resolves with its result; the frame stays
 * (rp.removeFrames takes them away).
 */
async function inFrame({ src, allow, sandbox, call, request, afterClick = false }) {
  const frame = document.createElement('iframe');
  frame.src = src;
  frame.allow = allow;
  if (sandbox !== undefined) frame.sandbox = sandbox;
  frame.className = 'embedded';
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  document.body.append(frame);
  await loaded;
  const id = ++frameCalls;
  const answered = new Promise((resolve) => window.addEventListener('message', function take(event) {
    if (event.source !== frame.contentWindow || event.data?.rpFrame !== id) return;
    if (event.data.waiting) {
      const box = frame.getBoundingClientRect();
      clickTarget = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      return;
    }
    clickTarget = undefined;
    window.removeEventListener('message', take);
    resolve(event.data.result);
  }));
  // A sandboxed frame's origin is opaque: only '*' reaches it.
  frame.contentWindow.postMessage({ rpCall: call, id, request, afterClick },
    sandbox === undefined ? new URL(src).origin : '*');
  return answered;
}

window.addEventListener('message', async (event) => {
  const { rpCall, id, request, afterClick } = event.data ?? {};
  if (event.source !== window.parent || window.parent === window ||
      !['register', 'signIn', 'unchecked', 'capabilities', 'inFrame'].includes(rpCall)) {
    return;
  }
  if (afterClick) {
    const button = document.createElement('button');
    button.textContent = 'Go';
    button.style.cssText = 'position: fixed; inset: 0; width: 100%; height: 100%';
    const clicked = new Promise((resolve) => button.addEventListener('click', resolve, { once: true }));
    document.body.append(button);
    event.source.postMessage({ rpFrame: id, waiting: true }, event.origin);
    await clicked;
    button.remove();
  }
  const result = await window.rp[rpCall](request);
  event.source.postMessage({ rpFrame: id, result }, event.origin);
});

/**
 * A ceremony with options made in the page, for a page that cannot reach the server (a
 * sandboxed frame): only how it ends counts.
 */
async function unchecked({ type }) {
  const challenge = crypto.getRandomValues(new Uint8Array(32));
  const publicKey = type === 'create'
    ? { rp: { name: 'Quorvalin test site' }, challenge,
      user: { id: new Uint8Array(8), name: 'framed', displayName: 'framed' },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }] }
    : { challenge };
  try {
    await navigator.credentials[type]({ publicKey });
    return { ok: true };
  } catch (error) {
    return { ok: false, error: describeError(error) };
  }
}

window.rp = {
  /** @param {{user: string, rpId?: string, exclude?: boolean, timeout?: number, preAborted?: boolean}} request */
  register: (request) => register(request).catch((error) => ({ ok: false, error: describeError(error) })),
  /** @param {{user?: string, rpId?: string, mediation?: string, timeout?: number, preAborted?: boolean}} request */
  signIn: (request) => signIn(request).catch((error) => ({ ok: false, error: describeError(error) })),
  functions: functionsSeen,
  /** @param {{src: string, allow: string, call: 'register' | 'signIn' | 'inFrame', request: object}} embedding */
  inFrame: (embedding) => inFrame(embedding).catch((error) => ({ ok: false, error: describeError(error) })),
  /** @param {{type: 'create' | 'get'}} request */
  unchecked,
  /** Where to click for a frame waiting for its click (inFrame's afterClick), or undefined. */
  frameClickTarget: () => clickTarget,
  removeFrames: () => document.querySelectorAll('iframe.embedded').forEach((f) => f.remove()),
  /** What the page is told about authenticators, as a sign-up page asks on load. */
  capabilities: async () => ({
    platform: await PublicKeyCredential.isUserVerifyingPlatformAuthenticatorAvailable(),
    client: await PublicKeyCredential.getClientCapabilities?.(),
  }),
  /** Aborts the request in flight, as a page does when its user navigates within it. */
  abort: () => current?.abort(),
};
