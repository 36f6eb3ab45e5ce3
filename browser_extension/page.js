// @ts-check
// The page's world, at document start in every frame: replaces navigator.credentials.create and
// get for publicKey requests and hands them to the isolated world (content.js); a conditional
// get runs the browser's own conditional request beside ours. Everything else (passwords,
// federated credentials, a frame with an opaque origin) goes to the browser's own functions.
// Message shapes: messages.js.
"use strict";

(() => {
  if (typeof PublicKeyCredential !== "function" || !globalThis.navigator?.credentials) {
    return; // not a secure context: the browser offers no WebAuthn here
  }

  // Taken before any page script runs, so that later changes by the page do not reach us.
  const container = CredentialsContainer.prototype;
  const browserCreate = container.create;
  const browserGet = container.get;
  const postToWindow = window.postMessage.bind(window);
  // A sandboxed frame's document has an opaque origin: no message to location.origin reaches it
  // and no site can be named for it, so its calls are the browser's to refuse.
  const opaqueOrigin = self.origin === "null";
  const pending = new Map(); // id -> {resolve, reject, fallback}

  function isBinary(value) {
    const tag = Object.prototype.toString.call(value);
    return tag === "[object ArrayBuffer]" || ArrayBuffer.isView(value);
  }

  function bytesOf(value) {
    if (ArrayBuffer.isView(value)) {
      return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    }
    return new Uint8Array(value);
  }

  function toBase64url(value) {
    const bytes = bytesOf(value);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64url(text) {
    if (typeof text !== "string") {
      return null;
    }
    const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
    const binary = atob(base64 + "===".slice((base64.length + 3) % 4));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  // The JSON form of the page's options: buffers and views become base64url, members that are
  // undefined are left out, as PublicKeyCredential's parse/toJSON forms have them.
  function toJSONForm(value) {
    if (typeof value === "bigint") {
      throw new TypeError("Cannot convert a BigInt value to JSON.");
    }
    if (isBinary(value)) {
      return toBase64url(value);
    }
    if (Array.isArray(value)) {
      return value.map(toJSONForm);
    }
    if (value !== null && typeof value === "object") {
      const out = {};
      for (const [key, member] of Object.entries(value)) {
        if (member !== undefined) {
          out[key] = toJSONForm(member);
        }
      }
      return out;
    }
    return value;
  }

  // The members WebIDL makes required; a browser rejects their absence with a TypeError before
  // anything else happens, and so do we (nothing is shown to the user for such a call).
  function missingMember(type, publicKey) {
    const required =
      type === "create" ? ["rp", "user", "challenge", "pubKeyCredParams"] : ["challenge"];
    const absent = required.find((key) => publicKey[key] === undefined);
    if (absent) {
      return absent;
    }
    if (type === "create" && (publicKey.user.id === undefined || publicKey.user.name === undefined)) {
      return "user.id or user.name";
    }
    return null;
  }

  function abortReason(signal) {
    return signal.reason !== undefined
      ? signal.reason
      : new DOMException("The operation was aborted.", "AbortError");
  }

  function errorFrom(shape) {
    const name = typeof shape?.name === "string" ? shape.name : "NotAllowedError";
    const message = typeof shape?.message === "string" ? shape.message : "";
    return name === "TypeError" ? new TypeError(message) : new DOMException(message, name);
  }

  // --- Looking like the browser's own -------------------------------------------------------
  //
  // Our credentials are bare objects of the browser's prototypes; what they hold lives here, and
  // the prototypes' own getters and methods answer from it for them and call the browser's for
  // everything else. Each function we put in the browser's place reads as the one it replaces.

  const browserToString = Function.prototype.toString;
  const standIns = new WeakMap(); // our function -> the browser's function it stands in for
  const held = new WeakMap(); // our credential or response -> its members by name

  function standIn(ours, browsers) {
    Object.defineProperty(ours, "length", { value: browsers.length });
    standIns.set(ours, browsers);
    return ours;
  }

  function replaceMember(target, key, ours) {
    const descriptor = Object.getOwnPropertyDescriptor(target, key);
    Object.defineProperty(target, key, { ...descriptor, value: standIn(ours, descriptor.value) });
  }

  replaceMember(
    Function.prototype,
    "toString",
    {
      toString() {
        return browserToString.call(standIns.get(this) ?? this);
      },
    }.toString,
  );

  /** Makes `prototype`'s getter or method `key` answer from `held` for our objects. */
  function answerForOurs(prototype, key) {
    const descriptor = Object.getOwnPropertyDescriptor(prototype, key);
    if (descriptor?.get) {
      const browsers = descriptor.get;
      const getter = Object.getOwnPropertyDescriptor(
        {
          get [key]() {
            const members = held.get(this);
            return members === undefined ? browsers.call(this) : members[key];
          },
        },
        key,
      ).get;
      Object.defineProperty(prototype, key, { ...descriptor, get: standIn(getter, browsers) });
    } else if (typeof descriptor?.value === "function") {
      const browsers = descriptor.value;
      replaceMember(
        prototype,
        key,
        {
          [key]() {
            const members = held.get(this);
            return members === undefined ? browsers.apply(this, arguments) : members[key]();
          },
        }[key],
      );
    }
  }

  const members = {
    Credential: ["id", "type"],
    PublicKeyCredential: ["rawId", "response", "authenticatorAttachment", "getClientExtensionResults", "toJSON"],
    AuthenticatorResponse: ["clientDataJSON"],
    AuthenticatorAttestationResponse: [
      "attestationObject",
      "getTransports",
      "getAuthenticatorData",
      "getPublicKey",
      "getPublicKeyAlgorithm",
    ],
    AuthenticatorAssertionResponse: ["authenticatorData", "signature", "userHandle"],
  };
  for (const [name, keys] of Object.entries(members)) {
    for (const key of keys) {
      answerForOurs(globalThis[name].prototype, key);
    }
  }

  /** An object of `prototype` with no own members, answering with `members`. */
  function lookAlike(prototype, members) {
    const object = Object.create(prototype);
    held.set(object, { __proto__: null, ...members });
    return object;
  }

  // --- The answer, rebuilt as the browser hands it over -------------------------------------

  function extensionResultsFrom(json) {
    const results = structuredClone(json ?? {});
    const prf = results.prf?.results;
    if (prf) {
      for (const key of ["first", "second"]) {
        if (typeof prf[key] === "string") {
          prf[key] = fromBase64url(prf[key]);
        }
      }
    }
    if (typeof results.largeBlob?.blob === "string") {
      results.largeBlob.blob = fromBase64url(results.largeBlob.blob);
    }
    if (typeof results.getCredBlob === "string") {
      results.getCredBlob = fromBase64url(results.getCredBlob);
    }
    return results;
  }

  function attestationResponseFrom(json) {
    const transports = Array.isArray(json.transports) ? json.transports.slice() : [];
    return lookAlike(AuthenticatorAttestationResponse.prototype, {
      clientDataJSON: fromBase64url(json.clientDataJSON),
      attestationObject: fromBase64url(json.attestationObject),
      getTransports: () => transports.slice(),
      getAuthenticatorData: () => fromBase64url(json.authenticatorData),
      getPublicKey: () => (json.publicKey === undefined ? null : fromBase64url(json.publicKey)),
      getPublicKeyAlgorithm: () => json.publicKeyAlgorithm,
    });
  }

  function assertionResponseFrom(json) {
    return lookAlike(AuthenticatorAssertionResponse.prototype, {
      clientDataJSON: fromBase64url(json.clientDataJSON),
      authenticatorData: fromBase64url(json.authenticatorData),
      signature: fromBase64url(json.signature),
      userHandle: json.userHandle == null ? null : fromBase64url(json.userHandle),
    });
  }

  function credentialFrom(type, json) {
    if (typeof json?.id !== "string" || typeof json.response !== "object") {
      throw new DOMException("The authenticator's answer could not be read.", "NotAllowedError");
    }
    const snapshot = structuredClone(json);
    return lookAlike(PublicKeyCredential.prototype, {
      id: json.id,
      rawId: fromBase64url(json.rawId ?? json.id),
      type: "public-key",
      authenticatorAttachment: json.authenticatorAttachment ?? null,
      response:
        type === "create" ? attestationResponseFrom(json.response) : assertionResponseFrom(json.response),
      getClientExtensionResults: () => extensionResultsFrom(snapshot.clientExtensionResults),
      toJSON: () => structuredClone(snapshot),
    });
  }

  // --- The replaced functions -----------------------------------------------------------------

  function request(type, options, browserFunction, target) {
    const publicKey = options.publicKey;
    const signal = options.signal;
    if (signal?.aborted) {
      return Promise.reject(abortReason(signal));
    }
    const absent = missingMember(type, publicKey);
    if (absent) {
      return Promise.reject(new TypeError(`publicKey.${absent} is required`));
    }
    const json = toJSONForm(publicKey);
    const id = crypto.randomUUID();
    return new Promise((resolve, reject) => {
      const settle = () => {
        pending.delete(id);
        signal?.removeEventListener("abort", onAbort);
      };
      const onAbort = () => {
        settle();
        postToWindow({ channel: "quorvalin-page", kind: "cancel", id }, location.origin);
        reject(abortReason(signal));
      };
      pending.set(id, {
        resolve: (response) => {
          settle();
          try {
            resolve(credentialFrom(type, response));
          } catch (error) {
            reject(error);
          }
        },
        reject: (shape) => {
          settle();
          reject(errorFrom(shape));
        },
        fallback: () => {
          settle();
          try {
            resolve(browserFunction.call(target, options));
          } catch (error) {
            reject(error);
          }
        },
      });
      signal?.addEventListener("abort", onAbort);
      try {
        const conditional = options.mediation === "conditional";
        postToWindow({ channel: "quorvalin-page", kind: "request", id, type, options: json, conditional }, location.origin);
      } catch (error) {
        // a member the structured clone refuses (a function, a symbol)
        settle();
        reject(new TypeError(String(error)));
      }
    });
  }

  function servedByUs(options) {
    return (
      options !== null &&
      typeof options === "object" &&
      options.publicKey !== null &&
      typeof options.publicKey === "object"
    );
  }

  const handedBack = Symbol("handed back");

  /**
   * A conditional get: the browser's own conditional request (its passkeys, security keys)
   * runs beside ours, whose list the isolated world shows. The first to answer wins and the
   * other is aborted; the page's signal ends both; a request handed back (no identity of ours,
   * a passkey the desktop no longer holds) or failed leaves the browser's alone.
   */
  function conditionalGet(options, browserFunction, target) {
    const signal = options.signal;
    if (signal?.aborted) {
      return Promise.reject(abortReason(signal));
    }
    const theirs = new AbortController();
    const ours = new AbortController();
    const stop = () => {
      theirs.abort(abortReason(signal));
      ours.abort(abortReason(signal));
    };
    signal?.addEventListener("abort", stop);
    const browsers = browserFunction.call(target, { ...options, signal: theirs.signal });
    const our = request("get", { ...options, signal: ours.signal }, () => handedBack, target);
    return new Promise((resolve, reject) => {
      let running = 2;
      let failure;
      const win = (credential, loser) => {
        signal?.removeEventListener("abort", stop);
        loser.abort();
        resolve(credential);
      };
      const lose = (error, mine) => {
        failure = mine && failure !== undefined ? failure : error;
        running -= 1;
        if (running === 0) {
          signal?.removeEventListener("abort", stop);
          reject(failure);
        }
      };
      browsers.then((credential) => win(credential, ours), (error) => lose(error, false));
      our.then(
        (credential) => (credential === handedBack ? lose(undefined, true) : win(credential, theirs)),
        (error) => lose(error, true),
      );
    });
  }

  function replacement(type, browserFunction) {
    // A method definition, so that it has no prototype and cannot be constructed, like the
    // browser's own.
    return {
      [type]() {
        const options = arguments[0];
        if (!servedByUs(options) || opaqueOrigin) {
          return browserFunction.apply(this, arguments);
        }
        try {
          if (type === "get" && options.mediation === "conditional") {
            return conditionalGet(options, browserFunction, this);
          }
          return request(type, options, browserFunction, this);
        } catch (error) {
          // options the JSON form cannot take (a null user, a cycle): rejected as a browser does
          return Promise.reject(error instanceof TypeError ? error : new TypeError(String(error)));
        }
      },
    }[type];
  }

  // --- What the page is told about authenticators -----------------------------------------

  const availabilityWaiting = new Map(); // id -> resolve(boolean)

  /** Whether the desktop serves as a platform authenticator, as the isolated world knows. */
  function ourAvailability() {
    if (opaqueOrigin) {
      return Promise.resolve(false); // not served here, and no message would come back
    }
    const id = crypto.randomUUID();
    return new Promise((resolve) => {
      availabilityWaiting.set(id, resolve);
      postToWindow({ channel: "quorvalin-page", kind: "availability", id }, location.origin);
    });
  }

  /**
   * Replaces PublicKeyCredential's static `key` (where the browser has it) with one that
   * answers `merge(browser's answer, whether the desktop serves)`.
   */
  function mergeWithOurs(key, merge) {
    const browsers = PublicKeyCredential[key];
    if (typeof browsers !== "function") {
      return;
    }
    const ours = {
      [key]() {
        return Promise.all([Reflect.apply(browsers, this, arguments), ourAvailability()]).then(
          ([answer, available]) => merge(answer, available),
        );
      },
    }[key];
    replaceMember(PublicKeyCredential, key, ours);
  }

  // The browser's own answers, with what the desktop serves made true when it does (a
  // platform authenticator, conditional sign-in through our list); a true of the browser's
  // stays true.
  const either = (browsers, available) => browsers || available;
  mergeWithOurs("isUserVerifyingPlatformAuthenticatorAvailable", either);
  mergeWithOurs("isConditionalMediationAvailable", either);
  mergeWithOurs("getClientCapabilities", (browsers, available) =>
    available
      ? {
          ...browsers,
          conditionalGet: true,
          passkeyPlatformAuthenticator: true,
          userVerifyingPlatformAuthenticator: true,
          ...Object.fromEntries(Object.keys(signalKinds).map((name) => [name, true])),
        }
      : browsers,
  );

  // --- The site's signals about its passkeys ------------------------------------------------

  // Each goes to the desktop as well as to the browser's own (where the browser has it); where
  // the browser lacks it, ours alone serves. The page learns nothing back, as from the browser.
  /** @type {Record<string, [string, string[]]>} the page's function: our kind, its required members */
  const signalKinds = {
    signalUnknownCredential: ["unknownCredential", ["rpId", "credentialId"]],
    signalAllAcceptedCredentials: ["allAcceptedCredentials", ["rpId", "userId", "allAcceptedCredentialIds"]],
    signalCurrentUserDetails: ["currentUserDetails", ["rpId", "userId", "name", "displayName"]],
  };
  for (const [name, [kind, required]] of Object.entries(signalKinds)) {
    const browsers = PublicKeyCredential[name];
    const ours = {
      [name](options) {
        if (options === null || typeof options !== "object" || required.some((key) => options[key] === undefined)) {
          return Promise.reject(new TypeError(`${required.join(", ")} are required`));
        }
        if (!opaqueOrigin) {
          postToWindow({ channel: "quorvalin-page", kind: "signal", id: crypto.randomUUID(), signal: kind,
            options: toJSONForm(options) }, location.origin);
        }
        return typeof browsers === "function" ? Reflect.apply(browsers, this, arguments) : Promise.resolve();
      },
    }[name];
    if (typeof browsers === "function") {
      replaceMember(PublicKeyCredential, name, ours);
    } else {
      Object.defineProperty(PublicKeyCredential, name, { value: ours, writable: true, configurable: true });
    }
  }

  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || data?.channel !== "quorvalin-content") {
      return;
    }
    if (data.kind === "availability") {
      availabilityWaiting.get(data.id)?.(data.available === true);
      availabilityWaiting.delete(data.id);
      return;
    }
    if (data.kind !== "answer") {
      return;
    }
    const entry = pending.get(data.id);
    if (!entry) {
      return;
    }
    if (data.fallback === true) {
      entry.fallback();
    } else if (data.result !== undefined) {
      entry.resolve(data.result);
    } else {
      entry.reject(data.error);
    }
  });

  for (const [type, browserFunction] of [
    ["create", browserCreate],
    ["get", browserGet],
  ]) {
    replaceMember(container, type, replacement(type, browserFunction));
  }
})();
