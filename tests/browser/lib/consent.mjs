// The extension's consent window, answered as a user does: wait until its buttons can be
// clicked, read what it says, click one. Works with either driver (Chromium's or Firefox's).
// Buttons are named by their element ids, so that their wording can change in consent.html alone.

export const kContinue = 'continue';
export const kAnother = 'another';
export const kCancel = 'cancel';

/**
 * In the consent window: resolves with the window's text and the time (milliseconds since the
 * epoch, to a fraction) as soon as the button with the id `button` is enabled, clicking it just
 * after the evaluation has answered (a click may close the window, and with it the evaluation's
 * answer). Undefined while the window still shows another document.
 */
function clickWhenEnabled(button) {
  return `(() => {
    if (!location.pathname.endsWith('/consent.html')) return undefined;
    return new Promise((resolve) => {
      const tryClick = () => {
        const button = document.getElementById(${JSON.stringify(button)});
        if (button === null || button.disabled) return false;
        const ready = performance.getEntriesByName('quorvalin-consent-ready')[0];
        resolve({ text: document.body.innerText, documentAt: performance.timeOrigin,
          clickableAt: performance.timeOrigin + performance.now(),
          readyAt: ready === undefined ? undefined : performance.timeOrigin + ready.startTime });
        setTimeout(() => button.click(), 0);
        return true;
      };
      if (tryClick()) return;
      const observer = new MutationObserver(() => tryClick() && observer.disconnect());
      observer.observe(document, { subtree: true, childList: true, attributes: true });
    });
  })()`;
}

/**
 * Clicks the button `button` (kContinue, kAnother or kCancel) in the consent window `window`
 * once it can be clicked; returns the text the window showed and when the button became
 * clickable.
 * @param {{evaluateWhenReady: Function}} window  a page of either driver
 * @param {string} button
 * @returns {Promise<Consent>}
 *
 * @typedef {{text: string, documentAt: number, clickableAt: number, readyAt?: number}} Consent
 *   documentAt: when the window's document started; readyAt: when the window was ready but for
 *   its input guard
 */
export function click(window, button) {
  return window.evaluateWhenReady(clickWhenEnabled(button), `the button "${button}" to be clickable`);
}

/**
 * The next consent window. Fails at once, with the page's result, when `pending` (the page's
 * call) settles before a window appeared.
 * @param {{nextWindow: Function}} browser  a Chromium or Firefox driver
 * @param {Promise<object>} [pending]
 */
export async function nextConsent(browser, pending) {
  const stop = new AbortController();
  const found = await Promise.race([
    browser.nextWindow('consent.html', stop.signal).then((window) => ({ window })),
    ...(pending === undefined ? [] : [pending.then((result) => ({ result }))]),
  ]);
  stop.abort();
  if (found.window === undefined) {
    throw new Error(`the page finished before a consent window opened: ${JSON.stringify(found.result)}`);
  }
  return found.window;
}

/**
 * Waits for the next consent window, clicks `button` there and returns what it showed.
 * @param {{nextWindow: Function}} browser  a Chromium or Firefox driver
 * @param {string} button  kContinue, kAnother or kCancel
 * @param {Promise<object>} [pending]  the page's call, as for nextConsent
 * @returns {Promise<Consent>}
 */
export async function answerConsent(browser, button, pending) {
  return click(await nextConsent(browser, pending), button);
}

/**
 * The page's result of `pending`, answering a consent window with `button` if one opens first
 * (requests the extension refuses before asking the user end without one).
 * @returns {Promise<{result: object, consent?: Consent}>}
 */
export async function settle(browser, button, pending) {
  const stop = new AbortController();
  const first = await Promise.race([
    pending.then((result) => ({ result })),
    browser.nextWindow('consent.html', stop.signal).then((window) => ({ window }), () => ({})),
  ]);
  stop.abort();
  if (first.window === undefined) return { result: first.result ?? await pending };
  const consent = await click(first.window, button);
  return { result: await pending, consent };
}

/**
 * The centre of the button `button` in the consent window's viewport, where a real click lands.
 * @returns {Promise<{x: number, y: number}>}
 */
export function centreOf(window, button) {
  return window.evaluateWhenReady(`(() => {
    const box = document.getElementById(${JSON.stringify(button)})?.getBoundingClientRect();
    return box && { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  })()`, `the button "${button}" to be laid out`);
}
