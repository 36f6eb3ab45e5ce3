// What every browser test group starts from: a sandbox, a relying party, the native host
// installed (or not) in the sandbox's HOME, the browser with the extension from the sandbox's
// bundle, and the relying party's page open in a tab. close() stops all of it; where
// QV_BROWSER_TEST_LOGS names a directory, the browser's log and the desktop's events are kept there.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { Chromium } from './chromium.mjs';
import { Firefox } from './firefox.mjs';
import { startRelyingParty } from './relying_party.mjs';
import { Sandbox } from './sandbox.mjs';

const kDrivers = { chromium: Chromium, firefox: Firefox };

/**
 * @param {{browser: 'chromium' | 'firefox', installHost?: boolean, name: string,
 *   display?: string, virtualAuthenticators?: boolean}} options
 *   name: the group's name, for the kept logs; display: an X display for the desktop's prompt;
 *   virtualAuthenticators: as Firefox.launch has it (Chromium's tabs always may have them)
 */
export async function openWorld({ browser, installHost = true, name, display,
  virtualAuthenticators = false }) {
  const sandbox = new Sandbox({ display });
  const world = { sandbox, name, rp: undefined, browser: undefined, page: undefined };
  world.close = () => closeWorld(world);
  try {
    world.rp = await startRelyingParty();
    if (installHost) sandbox.host(['--install', '--browser', browser]);
    world.browser = await kDrivers[browser].launch(sandbox,
      { extension: sandbox.extensionDirectory, virtualAuthenticators });
    world.page = await world.browser.openPage(`${world.rp.origin}/`);
  } catch (error) {
    await world.close();
    throw error;
  }
  return world;
}

/**
 * `window.<name>(...args)` in the relying party's page at 127.0.0.1, which the extension's
 * content scripts do not match: what the page would see from the browser alone.
 */
export async function callWithoutExtension(world, name, ...args) {
  const plain = await world.browser.openPage(`${world.rp.origin.replace('localhost', '127.0.0.1')}/`);
  try {
    return await plain.call(name, ...args);
  } finally {
    await plain.close();
  }
}

/** What the page is told about authenticators and the signals served when the desktop serves. */
export function withPlatformAuthenticator({ client }) {
  return { platform: true,
    client: { ...client, conditionalGet: true, passkeyPlatformAuthenticator: true,
      userVerifyingPlatformAuthenticator: true, signalAllAcceptedCredentials: true,
      signalCurrentUserDetails: true, signalUnknownCredential: true } };
}

export function keepLogs({ sandbox, name }) {
  const directory = process.env.QV_BROWSER_TEST_LOGS;
  if (!directory) return;
  mkdirSync(`${directory}/${name}`, { recursive: true });
  for (const file of ['chromium.log', 'firefox.log', 'desktop.events']) {
    const path = `${sandbox.directory}/${file}`;
    if (existsSync(path)) copyFileSync(path, `${directory}/${name}/${file}`);
  }
}

async function closeWorld(world) {
  const steps = [() => world.browser?.close(), () => world.rp?.close(),
    () => keepLogs(world), () => world.sandbox.dispose()];
  let failure;
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure !== undefined) throw failure;
}
