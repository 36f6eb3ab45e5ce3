// @ts-check
// The background's part of a conditional sign-in (a get() with mediation "conditional"): the
// identities the site's relying party has in the system's credential identity store are offered
// in the list under the page's sign-in field (autofill_field.js, autofill_list.js), while the
// page world runs the browser's own conditional request beside ours. A pick is the user's
// consent only where the list page proves it was visible and unobstructed and its frame had not
// moved for a while; any other pick asks in the consent window for that identity. A site with
// no identity of ours is left to the browser's request alone. Loaded before background.js,
// whose functions it uses. Message shapes: messages.js.
"use strict";

// How long the list's frame must have kept its place before a pick counts (the list page waits
// 500 ms from the browser's and the isolated world's reports; this bounds what the page could
// do between them), and how long a pick waits for a move the isolated world may still report.
const listStillMilliseconds = 400;
const pickSettleMilliseconds = 100;

/**
 * The identities the store holds for the request's relying party (the host answers from the
 * store, without the desktop), or null when they cannot be known (no host, an error).
 * @returns {Promise<{credentialId: string, userName: string}[] | null>}
 */
function storedIdentities(request) {
  /** @type {HostRequest} */
  const message = { id: crypto.randomUUID(), type: "identities", origin: request.origin };
  if (typeof request.options.rpId === "string") {
    message.rpId = request.options.rpId;
  }
  return new Promise((resolve) => {
    host.send(message, {
      answer: (reply) => {
        const held = reply.result?.identities;
        resolve(
          Array.isArray(held)
            ? held.filter((i) => typeof i?.credentialId === "string" && typeof i.userName === "string")
            : null,
        );
      },
      lost: () => resolve(null),
    });
  });
}

/**
 * Offers a conditional request's identities to its frame, or hands it back to the browser's
 * request when there are none (or none that allowCredentials names). It waits as long as the
 * page does: only the page's abort, a pick or the browser's own answer ends it.
 */
async function offerIdentities(request, browserWindow) {
  clearTimeout(request.timer);
  const allowed = request.options.allowCredentials;
  const named = Array.isArray(allowed) && allowed.length > 0 ? new Set(allowed.map((c) => c?.id)) : null;
  const identities = ((await storedIdentities(request)) ?? []).filter(
    (identity) => named === null || named.has(identity.credentialId),
  );
  if (request.phase === "done") {
    return;
  }
  if (identities.length === 0) {
    answer(request, { fallback: true });
    return;
  }
  request.conditional = true;
  request.identities = identities;
  request.fallbackAllowed = fallbackAllowed();
  requests.set(request.key, request);
  request.window = await browserWindow;
  if (request.phase !== "done") {
    offerAgain(request);
  }
}

/**
 * (Again) offers the request's identities in a new list: at first, and after the user
 * cancelled or closed the consent window a pick opened, since the page's conditional request
 * is still waiting for a choice.
 */
function offerAgain(request) {
  closeConsent(request);
  request.phase = "offered";
  request.credentialId = undefined;
  request.pickedName = undefined;
  request.listKey = crypto.randomUUID();
  request.movedAt = Date.now();
  request.port.postMessage({ offer: { key: request.listKey, count: request.identities.length } });
}

/** A conditional request's control message from its frame: the list's frame moved. */
function noteListControl(request, message) {
  if (message?.type === "moved") {
    request.movedAt = Date.now();
  }
}

/**
 * The user picked `credentialId` in the list: signed in at once where the pick is proven,
 * otherwise asked in the consent window for that identity.
 */
function pick(request, credentialId, proven) {
  const identity = request.identities.find((each) => each.credentialId === credentialId);
  if (identity === undefined || request.phase !== "offered") {
    return;
  }
  request.phase = "picked";
  const pickedAt = Date.now();
  setTimeout(() => {
    if (request.phase !== "picked") {
      return;
    }
    request.credentialId = identity.credentialId;
    request.pickedName = identity.userName;
    request.port.postMessage({ offer: { closed: true } });
    const still = request.movedAt <= pickedAt - listStillMilliseconds;
    if (proven === true && still && !isFirefox) {
      sendToHost(request, undefined);
      return;
    }
    request.phase = "consent";
    openConsent(request).catch((error) => {
      fail(request, "NotAllowedError", `The consent window could not be opened: ${error.message}`);
    });
  }, pickSettleMilliseconds);
}

/**
 * The list page's port: its first message names the key the isolated world gave it, which
 * must be the one made for a request of its own tab that is offering; it then gets that
 * request's identities and may report one pick.
 */
function acceptListPort(port) {
  const sender = port.sender;
  if (sender?.id !== ext.runtime.id || !sender.tab || !sender.url?.startsWith(ext.runtime.getURL("autofill_list.html"))) {
    port.disconnect();
    return;
  }
  let request = null;
  port.onMessage.addListener((message) => {
    if (request === null && message?.type === "hello") {
      request =
        [...requests.values()].find(
          (each) =>
            each.phase === "offered" && each.listKey === message.key && each.sender.tab.id === sender.tab.id,
        ) ?? null;
      if (request === null) {
        port.disconnect();
        return;
      }
      request.listKey = null; // one list page per offer
      const identities = request.identities.map(({ credentialId, userName }) => ({ credentialId, userName }));
      port.postMessage({ type: "identities", identities });
    } else if (request !== null && message?.type === "pick" && typeof message.credentialId === "string") {
      pick(request, message.credentialId, message.proven);
    }
  });
}
