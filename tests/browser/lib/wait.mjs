// Waiting for something to happen, always with a limit: a test fails with what it waited for
// instead of hanging.

/** The limit for anything a test waits for: generous, since the machine may be busy. */
export const kWaitLimit = 30_000;

/** The limit for a script evaluated in a page, which may run a whole ceremony: longer than the
 * waits within it, so that theirs is the failure reported. */
export const kEvaluationLimit = 2 * kWaitLimit;

const kPollInterval = 10;

/**
 * Calls `probe` until it returns something other than undefined/false and returns that.
 * @template T
 * @param {() => T | Promise<T>} probe
 * @param {string} what  for the failure: what was awaited
 * @param {{limit?: number, signal?: AbortSignal}} [options]  the limit in milliseconds; a
 *   signal that ends the wait early (with an error)
 * @returns {Promise<T>}
 */
export async function waitFor(probe, what, { limit = kWaitLimit, signal } = {}) {
  const deadline = Date.now() + limit;
  for (;;) {
    if (signal?.aborted) throw new Error(`stopped waiting for ${what}`);
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() >= deadline) throw new Error(`gave up after ${limit} ms waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, kPollInterval));
  }
}

/**
 * `promise`, or a failure naming `what` when it has not settled within `limit`.
 * @template T
 * @param {Promise<T>} promise
 * @param {string} what
 * @param {number} [limit]
 * @returns {Promise<T>}
 */
export function withLimit(promise, what, limit = kWaitLimit) {
  let timer;
  const expiry = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`gave up after ${limit} ms waiting for ${what}`)),
      limit);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}
