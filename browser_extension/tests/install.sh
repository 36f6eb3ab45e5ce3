#!/usr/bin/env bash
# Installs the pinned linters (package-lock.json: web-ext, typescript) when they are missing.
# Safe to run from several tests at once: one run installs, the others wait for it.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed: web-ext cannot be set up" >&2
  exit 1
fi
exec 9>.install.lock
flock 9
if [ ! -f node_modules/web-ext/package.json ] || [ ! -f node_modules/typescript/package.json ] ||
  [ ! -f node_modules/@types/chrome/package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
