// Runs one browser test file (node:test) when this machine can, or exits with 77, ctest's skip
// code, printing why it cannot: no browser, no native host in the bundle, no extension, no npm.
//   node run.mjs --browser chromium|firefox-esr [--without-host] FILE
import { parseArgs } from 'node:util';
import { missingPrerequisite } from './lib/sandbox.mjs';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { browser: { type: 'string' }, 'without-host': { type: 'boolean', default: false } },
});
const reason = missingPrerequisite(values.browser, { host: !values['without-host'] });
if (reason !== undefined) {
  console.log(`SKIP: ${reason}`);
  process.exit(77);
}
await import(new URL(positionals[0], import.meta.url).href);
