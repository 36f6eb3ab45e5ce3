#!/usr/bin/env bash
# The package as a user gets it, as root: installed with dpkg -i, then used from headless Chromium
# (through /usr/bin/chromium) and Firefox ESR with fresh profiles and nothing loaded by hand
# (installed_test.mjs), reinstalled as an upgrade between browser sessions, removed and purged.
# Nothing the package added may be left and no other package's file may change.
#
# While it is installed the package reaches every browser on this machine, so the window is kept
# short and a trap purges it whatever happens. Exit 77 (skip) when this is not root or the
# browsers cannot run here.
#   installed.sh PACKAGE_FILE
set -euo pipefail
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# Everything this run starts carries this mark in its environment (installed_test.mjs passes it
# on), so that only this run's programs are ever stopped.
export QV_PACKAGE_TEST_RUN="$$-$RANDOM"
# The programs of the installed bundle, running, with their command lines; with --own only those
# this run started.
bundle_processes() {
  local process exe
  for process in /proc/[0-9]*; do
    exe=$(readlink "$process/exe" 2>/dev/null) || continue
    case $exe in /usr/lib/quorvalin/*) ;; *) continue;; esac
    if [ "${1:-}" = --own ] &&
       ! tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "QV_PACKAGE_TEST_RUN=$QV_PACKAGE_TEST_RUN"; then
      continue
    fi
    echo "${process#/proc/} $exe $(tr '\0' ' ' <"$process/cmdline")"
  done
}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing the package needs root (dpkg -i); run ctest -L package as root"
  exit 77
fi
node=$(command -v node || true)
if [ -z "$node" ]; then
  echo "SKIP: node is not installed (Node.js 20 or later)"
  exit 77
fi
"$node" "$here/prerequisites.mjs" || exit $?
[ -f "$deb" ] || fail "no package $deb (package.contents builds it)"
if dpkg-query -W -f='${Status}' quorvalin 2>/dev/null | grep -q installed; then
  fail "quorvalin is installed already: this test installs and purges it, so it leaves that alone"
fi

work=$(mktemp -d /tmp/qvpkg.XXXXXX)
installed=false
cleanup() {
  local leaked
  leaked=$(bundle_processes --own | cut -d' ' -f1)
  [ -z "$leaked" ] || kill -KILL $leaked 2>/dev/null || true
  if $installed; then
    dpkg -P quorvalin >/dev/null 2>&1 || echo "cannot purge quorvalin: dpkg -P quorvalin" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# What the package will add: its paths, and which of them are already there (shared folders).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
  >"$work/paths"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/present"
dpkg --verify >"$work/verify.before" 2>&1 || true

[ -z "$(bundle_processes)" ] || fail "programs of an installed bundle run already: $(bundle_processes)"
installed=true
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

# The installed host, run by a user who also installed it from a build: it says that the user's
# manifests shadow the package's, and --uninstall removes only the user's.
host=/usr/lib/quorvalin/Quorvalin.app/Contents/PlugIns/autofill-extension.appex/Contents/MacOS/quorvalin-browser-host
user_home=$work/user
mkdir -m 700 "$user_home"
said=$(HOME=$user_home "$host" --install)
for system in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
              /usr/lib/mozilla/native-messaging-hosts; do
  grep -q "^shadows $system/com.quorvalin.autofill.json: " <<<"$said" ||
    fail "--install did not say that it shadows $system: $said"
done
HOME=$user_home "$host" --uninstall >/dev/null
[ -z "$(find "$user_home" -name 'com.quorvalin.autofill.json')" ] || fail "--uninstall left a manifest"

QV_PACKAGE_FILE=$deb "$node" "$here/installed_test.mjs"
leaked=$(bundle_processes --own)
if [ -n "$leaked" ]; then
  kill $(cut -d' ' -f1 <<<"$leaked") 2>/dev/null || true
  fail "the browser test left programs of the installed bundle running: $leaked"
fi

dpkg -r quorvalin >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
# Removed: of what the package added only its conffiles (and their folders) are left.
left=$(while read -r path; do
  grep -qxF "$path" "$work/present" && continue
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths")
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
while read -r path; do
  [ -z "$path" ] && continue
  grep -qxF "$path" <<<"$conffiles" && continue
  if [ -d "$path" ] && grep -q "^$path/" <<<"$conffiles"; then continue; fi
  fail "dpkg -r left $path"
done <<<"$left"
while read -r conffile; do
  [ -f "$conffile" ] || fail "dpkg -r removed the conffile $conffile"
done <<<"$conffiles"

dpkg -P quorvalin >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P failed"; }
installed=false
while read -r path; do
  grep -qxF "$path" "$work/present" && continue
  if [ -e "$path" ] || [ -L "$path" ]; then fail "dpkg -P left $path"; fi
done <"$work/paths"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || fail "the shared $path went with the package"
done <"$work/present"
dpkg --verify >"$work/verify.after" 2>&1 || true
diff "$work/verify.before" "$work/verify.after" >&2 ||
  fail "other packages' files changed while quorvalin was installed (dpkg --verify)"
echo "package: installed, used from Chromium and Firefox, upgraded, removed and purged cleanly"
