// Headless Chromium with the extension, driven over the DevTools protocol. The browser runs in
// the sandbox's HOME with its profile at $HOME/.config/chromium, where it finds the native host's
// manifest, and reaches nothing but localhost.
import { spawn } from 'node:child_process';
import { createWriteStream, existsSync, readFileSync } from 'node:fs';
import { JsonSocket } from './json_socket.mjs';
import { stopGroup } from './processes.mjs';
import { kChromiumExtensionId } from './sandbox.mjs';
import { kEvaluationLimit, waitFor } from './wait.mjs';

// Measured to leave only loopback traffic (a reachability probe's UDP connect() sends nothing).
const kNetworkOff = [
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-domain-reliability', '--disable-client-side-phishing-detection', '--no-pings',
  '--proxy-server=http://127.0.0.1:9',
  // 127.0.0.1 too: the relying party's page there is outside the extension's matches.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
];

export const kExtensionOrigin = `chrome-extension://${kChromiumExtensionId}`;

// The keys tests press, as the DevTools protocol names them (text: what the key types).
const kKeys = {
  Tab: { key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 },
  Space: { key: ' ', code: 'Space', windowsVirtualKeyCode: 32, text: ' ' },
  Enter: { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' },
};

// Errors of an evaluation in a page that is (re)loading: worth another try.
const kTransient = /context was destroyed|Cannot find context|No target with given id|Session with given id not found|Inspected target navigated/;

/** One page (tab or extension window) attached with a flat session. */
class Target {
  /** @param {Chromium} browser @param {string} targetId @param {string} sessionId */
  constructor(browser, targetId, sessionId) {
    this.browser = browser;
    this.targetId = targetId;
    this.sessionId = sessionId;
  }

  send(method, params = {}, limit = undefined, what = method) {
    return this.browser.send(method, params, this.sessionId, limit, what);
  }

  /**
   * Evaluates `expression` (which may be a promise) and returns its value, passed as JSON.
   * @param {string} expression
   */
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression: `Promise.resolve(${expression}).then((v) => JSON.stringify(v ?? null))`,
      awaitPromise: true,
      returnByValue: true,
    }, kEvaluationLimit, `the evaluation of ${expression.slice(0, 60)}`);
    if (exceptionDetails !== undefined) {
      throw new Error(`${expression}: ${exceptionDetails.exception?.description ??
        exceptionDetails.text}`);
    }
    return JSON.parse(result.value);
  }

  /** `window.<name>(...args)` in the page, e.g. call('rp.register', {user: 'alice'}). */
  call(name, ...args) {
    return this.evaluate(`window.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`);
  }

  /** Like evaluate, retried while the page is still being replaced or loaded. */
  async evaluateWhenReady(expression, what) {
    return waitFor(async () => {
      try {
        return await this.evaluate(expression);
      } catch (error) {
        if (kTransient.test(error.message)) return undefined;
        throw error;
      }
    }, what);
  }

  /** Presses and releases each of `keys` ('Tab', 'Space', 'Enter') as the keyboard does. */
  async press(...keys) {
    for (const name of keys) {
      const { text, ...key } = kKeys[name];
      await this.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text });
      await this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    }
  }

  /** A left click of the mouse at the point {x, y} of the page's viewport. */
  async clickAt({ x, y }) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
    }
  }

  /**
   * Gives this tab one of Chromium's virtual authenticators (the browser's own WebAuthn, one that
   * verifies the user and holds discoverable credentials): a platform one, or a security key
   * with transport 'usb'.
   * @param {{transport?: 'internal' | 'usb'}} [options]
   * @returns {Promise<string>} its id
   */
  async addVirtualAuthenticator({ transport = 'internal' } = {}) {
    await this.send('WebAuthn.enable', { enableUI: false });
    const { authenticatorId } = await this.send('WebAuthn.addVirtualAuthenticator', {
      options: {
        protocol: 'ctap2', transport, hasResidentKey: true,
        hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true,
      },
    });
    return authenticatorId;
  }

  /** The credentials the virtual authenticator `authenticatorId` holds. */
  async virtualCredentials(authenticatorId) {
    return (await this.send('WebAuthn.getCredentials', { authenticatorId })).credentials;
  }

  async isOpen() {
    return (await this.browser.targets()).some((t) => t.targetId === this.targetId);
  }

  close() {
    return this.browser.send('Target.closeTarget', { targetId: this.targetId });
  }
}

export class Chromium {
  /**
   * Starts Chromium on about:blank with `options.extension` loaded (if given).
   * @param {import('./sandbox.mjs').Sandbox} sandbox
   * @param {{extension?: string, log?: string, executable?: string}} [options]
   */
  static async launch(sandbox, { extension, log = `${sandbox.directory}/chromium.log`,
    executable = 'chromium' } = {}) {
    const profile = `${sandbox.home}/.config/chromium`;
    const args = [
      '--headless=new', '--no-sandbox', `--user-data-dir=${profile}`,
      '--remote-debugging-port=0', '--no-first-run', '--no-default-browser-check',
      '--password-store=basic', '--use-mock-keychain', ...kNetworkOff,
      ...(extension ? [`--load-extension=${extension}`] : []),
      'about:blank',
    ];
    const output = createWriteStream(log);
    const child = spawn(executable, args, {
      env: sandbox.environment(), stdio: ['ignore', 'pipe', 'pipe'], detached: true,
    });
    child.stdout.pipe(output);
    child.stderr.pipe(output);
    const browser = new Chromium(child.pid, log);
    try {
      const portFile = `${profile}/DevToolsActivePort`;
      const [port, path] = await waitFor(() => {
        if (child.exitCode !== null) throw new Error(`chromium exited: ${browser.logTail()}`);
        if (!existsSync(portFile)) return undefined;
        const lines = readFileSync(portFile, 'utf8').split('\n');
        return lines.length >= 2 && lines[1] ? lines : undefined;
      }, 'Chromium to write DevToolsActivePort');
      browser.socket = await JsonSocket.open(`ws://127.0.0.1:${port}${path}`);
      await browser.send('Target.setDiscoverTargets', { discover: true });
    } catch (error) {
      await browser.close();
      throw error;
    }
    return browser;
  }

  constructor(pid, log) {
    this.pid = pid;
    this.log = log;
    /** @type {JsonSocket | undefined} */
    this.socket = undefined;
    this.handled = new Set();  // windows nextWindow returned and the pages openPage opened
  }

  logTail() {
    return existsSync(this.log) ? readFileSync(this.log, 'utf8').slice(-2000) : '';
  }

  send(method, params = {}, sessionId = undefined, limit = undefined, what = method) {
    return this.socket.command({ method, params, ...(sessionId ? { sessionId } : {}) }, what,
      limit);
  }

  async targets() {
    return (await this.send('Target.getTargets')).targetInfos;
  }

  async attach(targetId) {
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    return new Target(this, targetId, sessionId);
  }

  /** Opens `url` in a new tab and waits until it has loaded. */
  async openPage(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    this.handled.add(targetId);  // the test's own page, never an extension window it waits for
    const page = await this.attach(targetId);
    await page.send('Page.enable');
    const loaded = this.socket.nextEvent(
      (m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
      `${url} to load`);
    await page.send('Page.navigate', { url });
    await loaded;
    return page;
  }

  /**
   * The next extension window at `page` (e.g. 'consent.html') that no earlier call returned,
   * attached once it appears. `signal` ends the wait early.
   */
  async nextWindow(page, signal = undefined) {
    const prefix = `${kExtensionOrigin}/${page}`;
    const info = await waitFor(async () => (await this.targets()).find(
      (t) => t.type === 'page' && t.url.startsWith(prefix) && !this.handled.has(t.targetId)),
    `the extension's ${page} to open`, { signal });
    this.handled.add(info.targetId);
    return this.attach(info.targetId);
  }

  /** Extension windows at `page` open now that nextWindow has not returned. */
  async unansweredWindows(page) {
    const prefix = `${kExtensionOrigin}/${page}`;
    return (await this.targets()).filter((t) => t.type === 'page' && t.url.startsWith(prefix) &&
      !this.handled.has(t.targetId));
  }

  /**
   * Stops the browser and its helper processes (its process group). Its crash handlers leave
   * the group; Sandbox.dispose stops them (they name the sandbox's HOME in their arguments).
   */
  async close() {
    if (this.socket !== undefined) {
      try {
        await Promise.race([this.send('Browser.close'),
          new Promise((resolve) => setTimeout(resolve, 2000))]);
      } catch {
        // the connection went with the browser
      }
      this.socket.close();
    }
    await stopGroup(this.pid);
  }
}
