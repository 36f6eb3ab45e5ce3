// Reads web-ext lint's JSON report: fails on any error or unexpected warning, and
// prints each expected warning with the reason it is accepted.
import fs from "node:fs";

const [reportPath, expectedPath] = process.argv.slice(2);
const text = fs.readFileSync(reportPath, "utf8");
let report;
try {
  report = JSON.parse(text);
} catch {
  console.error(`web-ext lint did not produce a report:\n${text}`);
  process.exit(1);
}
const expected = JSON.parse(fs.readFileSync(expectedPath, "utf8"));
const describe = (item) => `${item.code} (${item.file ?? "?"}): ${item.message}`;

const unexpected = report.warnings.filter((warning) => !(warning.code in expected));
for (const warning of report.warnings.filter((warning) => warning.code in expected)) {
  console.log(`accepted warning ${describe(warning)}\n  because ${expected[warning.code]}`);
}
for (const item of [...report.errors, ...unexpected]) {
  console.error(`${item._type} ${describe(item)}\n  ${item.description ?? ""}`);
}
console.log(
  `web-ext lint: ${report.errors.length} errors, ${report.warnings.length} warnings ` +
    `(${unexpected.length} unexpected), ${report.notices.length} notices`,
);
process.exit(report.errors.length === 0 && unexpected.length === 0 ? 0 : 1);
