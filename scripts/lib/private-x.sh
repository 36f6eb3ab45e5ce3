# Sourced by the scripts that show the desktop's prompt: a private X server (Xvfb) for one run,
# and the prompt answered as a user would, with xdotool. Needs Xvfb and xdotool
# (scripts/install-deps installs them).

# Starts Xvfb on a display it picks itself and exports DISPLAY; stop_private_x stops it.
# Usage: start_private_x WORKDIR
start_private_x() {
  local ready="$1/x-display"
  # The size of the main screen the extension assumes by default, so that its positions fit.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
  private_x_pid=$!
  local waited=0
  until [ -s "$ready" ] && grep -q . "$ready"; do
    if ! kill -0 "$private_x_pid" 2>/dev/null || [ "$waited" -ge 100 ]; then
      echo "Xvfb did not start" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  export DISPLAY=":$(head -n 1 "$ready")"
  # Qt wants a runtime directory of the user's; a run without one gets its own.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$1/runtime"
    export XDG_RUNTIME_DIR="$1/runtime"
  fi
}

stop_private_x() {
  if [ -n "${private_x_pid:-}" ]; then
    kill "$private_x_pid" 2>/dev/null || true
    wait "$private_x_pid" 2>/dev/null || true
    private_x_pid=
  fi
}

# Waits for the desktop's prompt to be shown and focused, then as long as a user takes to look
# at it (the prompt ignores input for its first 500 ms); prints its window id.
wait_for_prompt() {
  local window=
  # Polled rather than `xdotool search --sync`, so that stopping this shell leaves nothing behind.
  until [ -n "$window" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; do
    sleep 0.05
    window=$(xdotool search --onlyvisible --name '^Quorvalin$' 2>/dev/null | head -n 1)
  done
  sleep 0.7
  echo "$window"
}

# Clicks the prompt's action button, which is an X window of its own named after its text.
click_prompt_button() {
  local button
  button=$(xdotool search --onlyvisible --name '^(Create|Sign in|Unlock)$' | head -n 1)
  xdotool mousemove --window "$button" 8 8 click 1
}

# Answers the next prompt: types PASSWORD into each of its FIELDS password fields (0, 1 or 2)
# and clicks its button; says what it did. Usage: answer_prompt FIELDS PASSWORD
answer_prompt() {
  local window field X Y
  window=$(wait_for_prompt)
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
  for ((field = 0; field < $1; field++)); do
    [ "$field" -eq 0 ] || xdotool key Tab
    xdotool type --delay 20 "$2"
  done
  click_prompt_button
  case "$1" in
    0) echo "   the desktop's prompt at ($X, $Y): xdotool clicked its button" ;;
    1) echo "   the desktop's prompt at ($X, $Y): xdotool typed the master password and clicked its button" ;;
    *) echo "   the desktop's prompt at ($X, $Y): xdotool typed the new master password twice and clicked its button" ;;
  esac
  # Until the window is gone: the answer is the desktop's.
  while xdotool search --onlyvisible --name '^Quorvalin$' >/dev/null 2>&1; do sleep 0.05; done
}
