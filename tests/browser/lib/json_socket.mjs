// A WebSocket that carries numbered JSON commands and unnumbered events: what both the DevTools
// protocol and WebDriver BiDi are. Each command's answer is matched by its id; events go to
// listeners and may be awaited.
import WebSocket from 'ws';
import { kWaitLimit, withLimit } from './wait.mjs';

export class JsonSocket {
  /** @param {string} url @returns {Promise<JsonSocket>} */
  static async open(url) {
    const socket = new WebSocket(url, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    await withLimit(new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    }), `a WebSocket connection to ${url}`);
    return new JsonSocket(socket);
  }

  /** @param {WebSocket} socket */
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    /** @type {Map<number, {resolve: Function, reject: Function, what: string}>} */
    this.pending = new Map();
    /** @type {Set<(message: object) => void>} */
    this.listeners = new Set();
    socket.on('message', (data) => this.dispatch(JSON.parse(data.toString())));
    socket.on('close', () => {
      for (const { reject, what } of this.pending.values()) {
        reject(new Error(`the connection closed before ${what} was answered`));
      }
      this.pending.clear();
    });
  }

  dispatch(message) {
    const waiter = message.id !== undefined ? this.pending.get(message.id) : undefined;
    if (waiter === undefined) {
      for (const listener of this.listeners) listener(message);
      return;
    }
    this.pending.delete(message.id);
    if (message.error !== undefined) {
      const detail = typeof message.error === 'string'
        ? `${message.error}: ${message.message}` : `${message.error.message}`;
      waiter.reject(new Error(`${waiter.what} failed: ${detail}`));
    } else {
      waiter.resolve(message.result);
    }
  }

  /**
   * Sends `{id, ...command}` and resolves with the answer's result; fails when no answer came
   * within `limit` ms.
   * @param {object} command  without id
   * @param {string} what  for errors
   * @param {number} [limit]
   */
  command(command, what, limit = kWaitLimit) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, what });
      this.socket.send(JSON.stringify({ id, ...command }));
    });
    return withLimit(answer, `the answer to ${what}`, limit).finally(() => this.pending.delete(id));
  }

  /** @param {(message: object) => void} listener @returns {() => void} removes it */
  listen(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * The first event for which `matches` holds, from now on.
   * @param {(message: object) => boolean} matches
   * @param {string} what
   */
  nextEvent(matches, what) {
    let remove;
    const event = new Promise((resolve) => {
      remove = this.listen((message) => {
        if (matches(message)) resolve(message);
      });
    });
    return withLimit(event, what).finally(() => remove());
  }

  close() {
    this.socket.terminate();
  }
}
