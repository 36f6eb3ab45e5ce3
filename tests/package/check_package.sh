#!/usr/bin/env bash
# Builds the Debian package as a user does (the build's `package` target) and checks it: lintian
# finds no error or warning, and it holds what it should, as it should.
#   check_package.sh BUILD_DIR PACKAGE_FILE
set -euo pipefail
build=$1
deb=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$deb"
cmake --build "$build" --target package >"$build/package.log" 2>&1 ||
  { cat "$build/package.log" >&2; fail "the package target failed"; }
[ -f "$deb" ] || fail "the package target made no $deb"

if ! command -v lintian >/dev/null; then
  fail "lintian is not installed (scripts/install-deps installs it)"
fi
lintian --fail-on error,warning --tag-display-limit 0 "$deb" ||
  fail "lintian reports errors or warnings"

work=$(mktemp -d /tmp/qvpkg.XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/tree"
control=$work/tree/DEBIAN

field() { sed -n "s/^$1: //p" "$control/control"; }
[ "$(field Recommends)" = "chromium | firefox-esr" ] || fail "Recommends: $(field Recommends)"
[ "$(field Enhances)" = "chromium, firefox-esr" ] || fail "Enhances: $(field Enhances)"
# Depends comes from the programs' shared libraries.
for library in libc6 libstdc++6 libssl3 libsqlite3-0; do
  field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done
# No maintainer script: nothing runs as root beyond unpacking.
extra=$(ls "$control" | grep -vxE 'control|md5sums|conffiles' || true)
[ -z "$extra" ] || fail "unexpected control files: $extra"
# Every file under /etc, and only those, is a conffile.
diff <(cd "$work/tree" && find etc -type f | sed 's|^|/|' | sort) <(sort "$control/conffiles") ||
  fail "the conffiles are not exactly the files under /etc"

bundle=$work/tree/usr/lib/quorvalin/Quorvalin.app
appex=$bundle/Contents/PlugIns/autofill-extension.appex/Contents
host=$appex/MacOS/quorvalin-browser-host
for program in "$bundle/Contents/MacOS/quorvalin-desktop" "$appex/MacOS/quorvalin-autofill" "$host" \
               "$bundle"/Contents/Frameworks/*.so; do
  file -b "$program" | grep -q ', stripped' || fail "not stripped: $program"
done

# The browser extension once, reached through relative links only.
extension=$work/tree/usr/share/webext/quorvalin
[ -f "$extension/manifest.json" ] || fail "no browser extension under /usr/share/webext"
[ "$(find "$work/tree" -name manifest.json -path '*webext*' | wc -l)" -eq 1 ] ||
  fail "the browser extension is there more than once"
for link in "$appex/Resources/browser-extension" \
            "$work/tree/usr/share/chromium/extensions/quorvalin" \
            "$work/tree/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/autofill-extension@quorvalin.com"; do
  [ -L "$link" ] || fail "not a link: $link"
  case $(readlink "$link") in /*) fail "an absolute link: $link";; esac
  [ "$(realpath "$link")" = "$(realpath "$extension")" ] || fail "$link leads elsewhere"
done

# The three manifests name the installed host and allow the extension's ids.
expected_host=/usr/lib/quorvalin/Quorvalin.app/Contents/PlugIns/autofill-extension.appex/Contents/MacOS/quorvalin-browser-host
for manifest in etc/chromium/native-messaging-hosts etc/opt/chrome/native-messaging-hosts \
                usr/lib/mozilla/native-messaging-hosts; do
  path=$work/tree/$manifest/com.quorvalin.autofill.json
  [ -f "$path" ] || fail "no host manifest in /$manifest"
  grep -q "\"path\": \"$expected_host\"" "$path" || fail "/$manifest names another host: $(cat "$path")"
done
grep -q '"chrome-extension://chjicmnbfgbggabedmligpacicpeiobc/"' \
  "$work/tree/etc/chromium/native-messaging-hosts/com.quorvalin.autofill.json" ||
  fail "the Chromium manifest does not allow the extension's id"
grep -q '"autofill-extension@quorvalin.com"' \
  "$work/tree/usr/lib/mozilla/native-messaging-hosts/com.quorvalin.autofill.json" ||
  fail "the Firefox manifest does not allow the add-on's id"

for doc in copyright changelog.gz README.md desktop.md native-messaging.md; do
  [ -f "$work/tree/usr/share/doc/quorvalin/$doc" ] || fail "no /usr/share/doc/quorvalin/$doc"
done
echo "package: $deb is lintian clean and holds what it should"
