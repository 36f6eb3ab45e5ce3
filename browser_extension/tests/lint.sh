#!/usr/bin/env bash
# web-ext lint over the extension as the bundle ships it: no errors, and no warning that
# expected_warnings.json does not list with its reason; then tsc --checkJs over its scripts: no
# errors. Exits 77 (skipped) where node is not installed.
set -euo pipefail
tests_dir="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$1" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: web-ext lint cannot run" >&2
  exit 77
fi
"$tests_dir/install.sh"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# web-ext exits non-zero on errors; the report decides.
NO_UPDATE_NOTIFIER=1 "$tests_dir/node_modules/.bin/web-ext" lint --no-config-discovery \
  --source-dir "$source_dir" --ignore-files 'tests/**' CMakeLists.txt --output json \
  >"$report" || true
node "$tests_dir/lint_report.mjs" "$report" "$tests_dir/expected_warnings.json"
# The JSDoc types (// @ts-check in every script; the options in tsconfig.json): no error.
"$tests_dir/node_modules/.bin/tsc" --checkJs --noEmit -p "$tests_dir/tsconfig.json"
echo "tsc --checkJs: no errors"
