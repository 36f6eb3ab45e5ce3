#!/usr/bin/env bash
# node --check on every script of the extension: a syntax error in any world breaks the
# extension in both browsers. Exits 77 (skipped) where node is not installed.
set -euo pipefail
source_dir="$1"
if ! command -v node >/dev/null 2>&1; then
  echo "node is not installed: the extension's scripts cannot be checked" >&2
  exit 77
fi
count=0
while IFS= read -r -d '' script; do
  node --check "$script"
  count=$((count + 1))
done < <(find "$source_dir" -path "$source_dir/tests" -prune -o -name '*.js' -print0)
if [ "$count" -eq 0 ]; then
  echo "no scripts found under $source_dir" >&2
  exit 1
fi
echo "$count scripts parse"
