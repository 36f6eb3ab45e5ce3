// Headless Firefox driven over WebDriver BiDi, with the extension installed as a temporary
// add-on. The profile lives in the sandbox's HOME, where Firefox also finds the native host's
// manifest (~/.mozilla/native-messaging-hosts/), and its user.js keeps it off the network.
import { spawn } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { JsonSocket } from './json_socket.mjs';
import { Marionette } from './marionette.mjs';
import { stopGroup } from './processes.mjs';
import { kEvaluationLimit, waitFor, withLimit } from './wait.mjs';

// Measured to leave only loopback traffic: Firefox resolves its services' names through the
// machine's resolver even behind a proxy, so names resolve to 127.0.0.1 and every proxied
// connection goes to a closed local port.
const kPreferences = {
  'network.dns.native-is-localhost': true,
  'network.dns.forceResolve': '127.0.0.1',
  'network.proxy.type': 1,
  'network.proxy.http': '127.0.0.1',
  'network.proxy.http_port': 9,
  'network.proxy.ssl': '127.0.0.1',
  'network.proxy.ssl_port': 9,
  'network.proxy.allow_hijacking_localhost': false,
  'network.trr.mode': 5,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'services.settings.server': 'http://127.0.0.1:9/v1',
  'app.update.disabledForTesting': true,
  'app.update.auto': false,
  'app.normandy.enabled': false,
  'app.normandy.api_url': '',
  'app.shield.optoutstudies.enabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.server': '',
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.downloads.remote.enabled': false,
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'extensions.update.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.blocklist.enabled': false,
  'extensions.systemAddon.update.enabled': false,
  // The profile's and the application's add-ons only: one installed for every user of the
  // machine (a package's) stays out of a test unless it asks for them (systemAddOns).
  'extensions.enabledScopes': 5,
  'media.gmp-manager.updateEnabled': false,
  'media.gmp-manager.url': '',
  'browser.region.network.url': '',
  'browser.search.update': false,
  'geo.provider.network.url': '',
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'datareporting.policy.firstRunURL': '',
  'browser.newtabpage.enabled': false,
  'browser.startup.page': 0,
};

// With virtual authenticators: Marionette on a port of its choosing (written to the profile's
// MarionetteActivePort), and Firefox's WebAuthn served by its software authenticators alone.
const kVirtualAuthenticatorPreferences = {
  'marionette.port': 0,
  'security.webauth.webauthn_enable_softtoken': true,
  'security.webauth.webauthn_enable_usbtoken': false,
};

function userJs(overrides = {}) {
  return Object.entries({ ...kPreferences, ...overrides })
    .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`)
    .join('');
}

// The keys tests press, as WebDriver names them.
const kKeys = { Tab: '\uE004', Space: '\uE00D', Enter: '\uE007' };

/** One browsing context (tab or extension window). */
class Context {
  /** @param {Firefox} browser @param {string} context */
  constructor(browser, context) {
    this.browser = browser;
    this.context = context;
  }

  /** Evaluates `expression` (which may be a promise) and returns its value, passed as JSON. */
  async evaluate(expression) {
    const answer = await this.browser.send('script.evaluate', {
      expression: `Promise.resolve(${expression}).then((v) => JSON.stringify(v ?? null))`,
      target: { context: this.context },
      awaitPromise: true,
      resultOwnership: 'none',
    }, kEvaluationLimit, `the evaluation of ${expression.slice(0, 60)}`);
    if (answer.type === 'exception') {
      throw new Error(`${expression}: ${answer.exceptionDetails.text}`);
    }
    return JSON.parse(answer.result.value);
  }

  call(name, ...args) {
    return this.evaluate(`window.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`);
  }

  /** Like evaluate, retried while the window's page is still being replaced or loaded. */
  evaluateWhenReady(expression, what) {
    return waitFor(async () => {
      try {
        return await this.evaluate(expression);
      } catch (error) {
        if (/context|no such frame|discarded|destroyed/i.test(error.message)) return undefined;
        throw error;
      }
    }, what);
  }

  /** Presses and releases each of `keys` ('Tab', 'Space', 'Enter') as the keyboard does. */
  press(...keys) {
    const actions = keys.flatMap((name) => [{ type: 'keyDown', value: kKeys[name] },
      { type: 'keyUp', value: kKeys[name] }]);
    return this.browser.send('input.performActions',
      { context: this.context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  /** A left click of the mouse at the point {x, y} of the page's viewport. */
  clickAt({ x, y }) {
    const actions = [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    return this.browser.send('input.performActions', { context: this.context,
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }] });
  }

  /** Brings this context's window to the front and gives it the focus. */
  activate() {
    return this.browser.send('browsingContext.activate', { context: this.context });
  }

  async isOpen() {
    const { contexts } = await this.browser.send('browsingContext.getTree', {});
    return contexts.some((c) => c.context === this.context);
  }

  close() {
    return this.browser.send('browsingContext.close', { context: this.context });
  }
}

export class Firefox {
  /**
   * Starts Firefox headless with a new profile and installs `options.extension` (a folder).
   * @param {import('./sandbox.mjs').Sandbox} sandbox
   * @param {{extension?: string, systemAddOns?: boolean, virtualAuthenticators?: boolean}}
   *   [options]  systemAddOns: with the add-ons installed for every user (Firefox's own default,
   *   15, set at every start); virtualAuthenticators: addVirtualAuthenticator may be called (the
   *   browser's own WebAuthn then has no authenticator but those)
   */
  static async launch(sandbox, { extension, systemAddOns = false, virtualAuthenticators = false }
    = {}) {
    const profile = `${sandbox.home}/firefox-profile`;
    mkdirSync(profile, { recursive: true });
    writeFileSync(`${profile}/user.js`, userJs({
      ...(systemAddOns ? { 'extensions.enabledScopes': 15 } : {}),
      ...(virtualAuthenticators ? kVirtualAuthenticatorPreferences : {}),
    }));
    const log = createWriteStream(`${sandbox.directory}/firefox.log`);
    const child = spawn('firefox-esr',
      ['--headless', '--remote-debugging-port=0', '--profile', profile, '--no-remote',
        ...(virtualAuthenticators ? ['--marionette'] : [])],
      { env: sandbox.environment({ MOZ_CRASHREPORTER_DISABLE: '1' }),
        stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    const browser = new Firefox(child.pid);
    try {
      const url = await withLimit(new Promise((resolve, reject) => {
        let seen = '';
        const look = (chunk) => {
          seen += chunk.toString();
          const found = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(seen);
          if (found) resolve(found[1]);
        };
        child.stdout.on('data', look);
        child.stderr.on('data', look);
        child.once('exit', (code) => reject(new Error(`firefox exited (${code}): ${seen}`)));
      }), 'Firefox to listen for WebDriver BiDi');
      child.stdout.pipe(log);
      child.stderr.pipe(log);
      browser.socket = await JsonSocket.open(`${url}/session`);
      await browser.send('session.new', { capabilities: {} });
      if (virtualAuthenticators) {
        const portFile = `${profile}/MarionetteActivePort`;
        const port = await waitFor(() => existsSync(portFile) &&
          Number(readFileSync(portFile, 'utf8')), 'Firefox to tell Marionette\'s port');
        browser.marionette = await Marionette.open(port);
      }
      if (extension) {
        await browser.send('webExtension.install', {
          extensionData: { type: 'path', path: extension },
        });
      }
    } catch (error) {
      await browser.close();
      throw error;
    }
    return browser;
  }

  constructor(pid) {
    this.pid = pid;
    /** @type {JsonSocket | undefined} */
    this.socket = undefined;
    /** @type {Marionette | undefined} */
    this.marionette = undefined;
    this.handled = new Set();
  }

  /**
   * Gives the browser's own WebAuthn one of Firefox's virtual authenticators, in every tab (one
   * that verifies the user, holds discoverable credentials and answers at once; it has
   * hmac-secret and no large blobs): a security key with transport 'usb', or a platform one.
   * Needs launch's virtualAuthenticators.
   * @param {{transport?: 'usb' | 'internal'}} [options]
   * @returns {Promise<string>} its id
   */
  addVirtualAuthenticator({ transport = 'usb' } = {}) {
    return this.marionette.command('WebAuthn:AddVirtualAuthenticator', {
      protocol: 'ctap2', transport, hasResidentKey: true, hasUserVerification: true,
      isUserConsenting: true, isUserVerified: true,
    });
  }

  removeVirtualAuthenticator(authenticatorId) {
    return this.marionette.command('WebAuthn:RemoveVirtualAuthenticator', { authenticatorId });
  }

  send(method, params = {}, limit = undefined, what = method) {
    return this.socket.command({ method, params }, what, limit);
  }

  /** Opens `url` in a new tab and waits until it has loaded. */
  async openPage(url) {
    const { context } = await this.send('browsingContext.create', { type: 'tab' });
    this.handled.add(context);  // the test's own page, never an extension window it waits for
    await this.send('browsingContext.navigate', { context, url, wait: 'complete' });
    return new Context(this, context);
  }

  /**
   * The next moz-extension:// window at `page` (e.g. 'consent.html') that no earlier call
   * returned. `signal` ends the wait early.
   */
  async nextWindow(page, signal = undefined) {
    const found = await waitFor(async () => {
      const { contexts } = await this.send('browsingContext.getTree', {});
      return contexts.find((c) => c.url.startsWith('moz-extension://') &&
        new URL(c.url).pathname === `/${page}` && !this.handled.has(c.context));
    }, `the extension's ${page} to open`, { signal });
    this.handled.add(found.context);
    return new Context(this, found.context);
  }

  /** Extension windows at `page` open now that nextWindow has not returned. */
  async unansweredWindows(page) {
    const { contexts } = await this.send('browsingContext.getTree', {});
    return contexts.filter((c) => c.url.startsWith('moz-extension://') &&
      new URL(c.url).pathname === `/${page}` && !this.handled.has(c.context));
  }

  async close() {
    this.marionette?.close();
    if (this.socket !== undefined) {
      try {
        await Promise.race([this.send('browser.close'),
          new Promise((resolve) => setTimeout(resolve, 2000))]);
      } catch {
        // the connection went with the browser
      }
      this.socket.close();
    }
    await stopGroup(this.pid);
  }
}
