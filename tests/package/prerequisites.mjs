// Exits 77 (ctest's skip code), printing why, when the installed package's browser test cannot
// run here: no Chromium or Firefox ESR, an old Node.js, the browser tests' npm packages missing.
import { missingPrerequisite } from '../browser/lib/sandbox.mjs';

for (const browser of ['chromium', 'firefox-esr']) {
  const reason = missingPrerequisite(browser);
  if (reason !== undefined) {
    console.log(`SKIP: ${reason}`);
    process.exit(77);
  }
}
