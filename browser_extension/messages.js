// @ts-check
// The shapes of every message between the extension's worlds, written once. Nothing loads this
// file: it is the header the others refer to by type name.
//
//   page.js (page world) --window.postMessage--> content.js (isolated world)
//     --runtime port "request", one per request--> background.js --native port--> the host
//   consent.js --runtime port "consent"--> background.js
//   autofill_list.js (the list under a sign-in field) --runtime port "list"--> background.js
//   popup.js, content.js (availability) --runtime.sendMessage--> background.js
//
// The page world and the isolated world share the page's window, so the page's own scripts can
// read and forge what crosses it: that channel carries nothing the page could not ask for itself.
// The background takes the origin and the window from the browser's sender information and
// answers on the port of the frame that asked.

/**
 * A request from the page's replaced `navigator.credentials` function.
 * @typedef {object} PageRequest
 * @property {"quorvalin-page"} channel
 * @property {"request"} kind
 * @property {string} id  Chosen by the page world, unique within the frame.
 * @property {"create"|"get"} type
 * @property {object} options  PublicKeyCredentialCreationOptionsJSON or ...RequestOptionsJSON.
 * @property {boolean} conditional  a get() with mediation "conditional"
 */

/**
 * The page gave up on a request (its AbortSignal fired).
 * @typedef {object} PageCancel
 * @property {"quorvalin-page"} channel
 * @property {"cancel"} kind
 * @property {string} id
 */

/**
 * The isolated world's answer to a PageRequest. Exactly one of `result`, `error`, `fallback`.
 * `fallback` asks the page world to call the browser's own function with the page's options.
 * @typedef {object} PageAnswer
 * @property {"quorvalin-content"} channel
 * @property {"answer"} kind
 * @property {string} id
 * @property {object} [result]  RegistrationResponseJSON or AuthenticationResponseJSON.
 * @property {ErrorShape} [error]
 * @property {true} [fallback]
 */

/**
 * @typedef {object} ErrorShape
 * @property {string} name  The DOMException name (or "TypeError").
 * @property {string} message
 */

/**
 * The page world asks whether the desktop serves as a platform authenticator (for
 * isUserVerifyingPlatformAuthenticatorAvailable and getClientCapabilities); the isolated world
 * answers with the same `id`. The page merges the answer into the browser's own.
 * @typedef {{channel: "quorvalin-page", kind: "availability", id: string}} PageAvailabilityQuestion
 * @typedef {{channel: "quorvalin-content", kind: "availability", id: string,
 *   available: boolean}} PageAvailabilityAnswer
 */

/**
 * The isolated world tells the background of a page's question (runtime.sendMessage). It
 * answers the page from the last answer in storage.local ("availability": {available, at}) where
 * there is one, else with the background's, which asks the host then.
 * @typedef {{type: "availability"}} AvailabilityQuestion
 * @typedef {{available: boolean}} AvailabilityAnswer
 */

/**
 * The first message on a "request" port (content.js to background.js). A port carries one
 * request; disconnecting it before the answer cancels the request.
 * @typedef {object} PortRequest
 * @property {"create"|"get"} type
 * @property {object} options
 * @property {FrameView} frame
 * @property {boolean} conditional  as PageRequest.conditional
 */

/**
 * What the requesting frame's isolated world sees of it. The origins come from the browser.
 * @typedef {object} FrameView
 * @property {boolean} sameOriginWithAncestors
 * @property {boolean} [policyAllows]  its permissions policy for the ceremony's feature, where
 *   the browser shows it (Chromium's document.featurePolicy); absent elsewhere
 * @property {number} [parentFrameId]  the browser's id of its parent frame, where the browser
 *   tells it (Firefox's runtime.getFrameId); absent at the top
 * @property {boolean} activated  transient user activation
 */

/**
 * The background's question to one frame of a tab (tabs.sendMessage to its frame id) where a
 * frame's policy is not shown to it: the parent of frame `frameId` answers from the frame
 * element whether it delegates `feature` to `origin`, with its own origin and parent frame id
 * (absent at the top), so that the background asks on up to the top.
 * @typedef {{type: "framePolicy", frameId: number, origin: string, feature: string}} FramePolicyQuestion
 * @typedef {{allowed: boolean, origin: string, parentFrameId?: number}} FramePolicyAnswer
 */

/**
 * Later messages on a "request" port: the page's cancel, a keep-alive while the user decides,
 * or (a conditional request's) the list's frame changed its rectangle in the page.
 * @typedef {{type: "cancel"} | {type: "ping"} | {type: "moved"}} PortControl
 */

/**
 * The background's offer on a conditional request's port, before its one answer: show the list
 * (`key` identifies it to the background, `count` rows), or take it away (`closed`, a pick).
 * @typedef {{offer: {key: string, count: number} | {closed: true}}} ListOffer
 */

/**
 * What the isolated world posts to its list frame (to the extension's origin alone): the key,
 * and that the frame moved.
 * @typedef {{quorvalinList: string} | {quorvalinMoved: true}} ListFrameMessage
 */

/**
 * The list page's messages on a "list" port, and the background's answer to its hello. A
 * pick is `proven` where the browser reported the list visible and unobstructed for the time a
 * pick needs (IntersectionObserver v2).
 * @typedef {{type: "hello", key: string}
 *   | {type: "pick", credentialId: string, proven: boolean}} ListMessage
 * @typedef {{type: "identities", identities: {credentialId: string, userName: string}[]}} ListAnswer
 */

/**
 * The background's one answer on a "request" port; the port is closed after it.
 * @typedef {{result: object} | {error: ErrorShape} | {fallback: true}} PortAnswer
 * A conditional request's fallback leaves the page with the browser's own conditional request.
 */

/**
 * The consent window's URL parameters (consent.html?...), set by the background, which alone
 * opens the window: what the window shows, with no round trip before its buttons work.
 * @typedef {object} ConsentQuery
 * @property {string} request  The request's key, which the background reads back from the
 *   port's sender URL.
 * @property {string} origin  The requesting frame's origin, from the browser.
 * @property {string} [top]  The page's origin around a cross-origin frame, from the browser.
 * @property {"create"|"get"} kind
 * @property {string} [user]  user.name of a create request; the identity picked in the list.
 */

/**
 * What the background tells a consent window whose request has already ended.
 * @typedef {{type: "gone"}} ConsentGone
 */

/**
 * The consent window's one message: the user's choice, with the screen size.
 * @typedef {{type: "choice", choice: "continue"|"another"|"cancel",
 *   screen: {width: number, height: number}}} ConsentMessage
 */

/**
 * The popup's question and the background's answer (from the host's status answer).
 * @typedef {{type: "status"}} StatusQuestion
 * @typedef {object} StatusAnswer
 * @property {boolean} hostInstalled
 * @property {boolean} desktopReachable
 * @property {string} message
 */

/**
 * Native messages to the host and its answers: see the host's docs/native-messaging.md.
 * @typedef {object} HostRequest
 * @property {string} id
 * @property {"create"|"get"|"cancel"|"status"|"identities"|"signal"} type
 * @property {string} [origin]
 * @property {string} [topOrigin] create and get from a frame not same-origin with its ancestors:
 *   the tab's page
 * @property {string} [kind] signal: which signal of the site's passkeys (the host's
 *   signal_report.hpp)
 * @property {string} [rpId] identities: the relying party (absent: the origin's host)
 * @property {string} [credentialId] get: the identity the user picked (base64url)
 * @property {object} [options]
 * @property {{x: number, y: number, width: number, height: number}} [window]
 * @property {{width: number, height: number}} [screen]
 *
 * @typedef {object} HostAnswer
 * @property {string|null} id
 * @property {object} [result] identities: {identities: {credentialId: string, userName: string}[]}
 * @property {{name: string, message: string, domain?: string, code?: number,
 *   reason?: "credentialNotFound"}} [error]
 */
