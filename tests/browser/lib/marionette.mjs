// Firefox's Marionette protocol, for the one thing WebDriver BiDi lacks here: its virtual
// authenticators (WebDriver's "Add Virtual Authenticator", the browser's own WebAuthn with a
// software authenticator). Messages are `LENGTH:JSON`; a command is [0, id, name, parameters]
// and its answer [1, id, error, result]. These commands need no Marionette session, so the BiDi
// session stays the tests' one.
import { connect } from 'node:net';
import { withLimit } from './wait.mjs';

export class Marionette {
  /** @param {number} port  the profile's MarionetteActivePort @returns {Promise<Marionette>} */
  static async open(port) {
    const socket = connect(port, '127.0.0.1');
    const marionette = new Marionette(socket);
    await withLimit(marionette.greeting, `Marionette on port ${port} to greet`);
    return marionette;
  }

  /** @param {import('node:net').Socket} socket */
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    /** @type {Map<number, {resolve: Function, reject: Function, what: string}>} */
    this.pending = new Map();
    let greeted;
    this.greeting = new Promise((resolve, reject) => {
      greeted = resolve;
      socket.once('error', reject);
    });
    let received = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk]);
      for (;;) {
        const colon = received.indexOf(':');
        const length = colon < 0 ? NaN : Number(received.subarray(0, colon).toString());
        if (!Number.isInteger(length) || received.length < colon + 1 + length) break;
        const message = JSON.parse(received.subarray(colon + 1, colon + 1 + length).toString());
        received = received.subarray(colon + 1 + length);
        if (Array.isArray(message)) this.dispatch(message); else greeted(message);
      }
    });
    socket.on('close', () => {
      for (const { reject, what } of this.pending.values()) {
        reject(new Error(`Marionette closed before ${what} was answered`));
      }
      this.pending.clear();
    });
  }

  dispatch([, id, error, result]) {
    const waiter = this.pending.get(id);
    this.pending.delete(id);
    if (error) waiter?.reject(new Error(`${waiter.what} failed: ${error.error}: ${error.message}`));
    else waiter?.resolve(result?.value ?? result);
  }

  /** Sends the command `name` and resolves with its result's value. */
  command(name, parameters = {}) {
    const id = this.nextId++;
    const text = JSON.stringify([0, id, name, parameters]);
    const answer = new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, what: name });
      this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    });
    return withLimit(answer, `the answer to ${name}`);
  }

  close() {
    this.socket.destroy();
  }
}
