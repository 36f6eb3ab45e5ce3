#!/usr/bin/env bash
# The package as a user gets it, as root: installed with dpkg -i, then used from headless Chromium
# (through /usr/bin/chromium) and Firefox ESR with fresh profiles and nothing loaded by hand
# (installed_test.mjs), the desktop's prompt window on a private X server answered with xdotool,
# reinstalled as an upgrade between browser sessions, removed and purged.
# Nothing the package added may be left and no other package's file may change.
#
# The browsers run as a user of their own, a user id no account and no process has, as a user of
# the machine would (not root): the extension counts the desktop as running when a process of
# the same user runs it, so other root processes on the machine stay out of the way. The upgrade
# in the middle, which needs root, is asked for through a named pipe.
#
# While it is installed the package reaches every browser on this machine, so the window is kept
# short and a trap purges it whatever happens. Exit 77 (skip) when this is not root or the
# browsers cannot run here.
#   installed.sh PACKAGE_FILE
set -euo pipefail
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The test's user's programs of the installed bundle that run, with their command lines.
bundle_processes() {
  local process exe
  for process in /proc/[0-9]*; do
    exe=$(readlink "$process/exe" 2>/dev/null) || continue
    case $exe in /usr/lib/quorvalin/*) ;; *) continue;; esac
    [ "$(stat -c %u "$process" 2>/dev/null)" = "$uid" ] || continue
    echo "${process#/proc/} $exe $(tr '\0' ' ' <"$process/cmdline")"
  done
}

# Every process of the test's user: all started by this test.
user_processes() {
  local process
  for process in /proc/[0-9]*; do
    [ "$(stat -c %u "$process" 2>/dev/null)" = "$uid" ] && echo "${process#/proc/}"
  done
  return 0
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
# One package test at a time on this machine (other builds' too): each installs and purges the
# same package. The lock goes with this process.
exec 9>/tmp/quorvalin-package-test.lock
flock -w 600 9 || fail "another package test held /tmp/quorvalin-package-test.lock for 10 minutes"
if dpkg-query -W -f='${Status}' quorvalin 2>/dev/null | grep -q installed; then
  fail "quorvalin is installed already: this test installs and purges it, so it leaves that alone"
fi

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps installs it): the desktop's prompt needs it"
    exit 77
  fi
done

# A user id without an account whose processes are this test's alone, from a random start.
uid=
first=$((64000 + RANDOM % 900))
for candidate in $(seq "$first" $((first + 99))); do
  if ! getent passwd "$candidate" >/dev/null && ! getent group "$candidate" >/dev/null &&
     [ -z "$(uid=$candidate user_processes)" ]; then
    uid=$candidate
    break
  fi
done
[ -n "$uid" ] || fail "no free user id between $first and $((first + 99))"
# Runs a command as the test's user, without the lock's descriptor (nothing it starts holds it).
as_user() { setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@" 9>&-; }

work=$(mktemp -d /tmp/qvpkg.XXXXXX)
chmod 711 "$work"
mkdir -m 700 "$work/user" "$work/logs"
chown "$uid:$uid" "$work/user" "$work/logs"
mkfifo -m 600 "$work/user/upgrade.request" "$work/user/upgrade.answer"
chown "$uid:$uid" "$work/user/upgrade.request" "$work/user/upgrade.answer"
installed=false
upgrader=
cleanup() {
  local left
  [ -z "$upgrader" ] || kill "$upgrader" 2>/dev/null || true
  left=$(user_processes)
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  if [ -n "${QV_BROWSER_TEST_LOGS:-}" ]; then
    mkdir -p "$QV_BROWSER_TEST_LOGS" && cp -r "$work/logs/." "$QV_BROWSER_TEST_LOGS/" 2>/dev/null || true
  fi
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

installed=true
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

# The installed host, run by a user who also installed it from a build: it says that the user's
# manifests shadow the package's, and --uninstall removes only the user's.
host=/usr/lib/quorvalin/Quorvalin.app/Contents/PlugIns/autofill-extension.appex/Contents/MacOS/quorvalin-browser-host
user_home=$work/builder
mkdir -m 700 "$user_home"
said=$(HOME=$user_home "$host" --install)
for system in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
              /usr/lib/mozilla/native-messaging-hosts; do
  grep -q "^shadows $system/com.quorvalin.autofill.json: " <<<"$said" ||
    fail "--install did not say that it shadows $system: $said"
done
HOME=$user_home "$host" --uninstall >/dev/null
[ -z "$(find "$user_home" -name 'com.quorvalin.autofill.json')" ] || fail "--uninstall left a manifest"

# The upgrade the browser test asks for, between its browser sessions: the package installed
# again over itself.
(
  while read -r _ <"$work/user/upgrade.request"; do
    if dpkg -i "$deb" >"$work/upgrade.log" 2>&1; then echo 0; else echo 1; fi \
      >"$work/user/upgrade.answer"
  done
) &
upgrader=$!
QV_UPGRADE_REQUEST=$work/user/upgrade.request QV_UPGRADE_ANSWER=$work/user/upgrade.answer \
  QV_BROWSER_TEST_LOGS=$work/logs as_user "$node" "$here/installed_test.mjs" ||
  { [ ! -s "$work/upgrade.log" ] || cat "$work/upgrade.log" >&2; fail "the browser test failed"; }
leaked=$(bundle_processes)
[ -z "$leaked" ] || fail "the browser test left programs of the installed bundle running: $leaked"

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
