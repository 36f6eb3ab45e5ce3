# Sourced by the scripts that show the desktop's prompt: a private X server (Xvfb) for one run,
# and the prompt answered as a user would, with xdotool. Needs Xvfb and xdotool
# (scripts/install-deps installs them).

# Starts Xvfb on a display it picks itself and exports DISPLAY; stop_private_x stops it.
# Usage: start_private_x WORKDIR
start_private_x() {
  local ready="$1/x-display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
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
  local window
  window=$(xdotool search --sync --onlyvisible --name '^Quorvalin$' | head -n 1)
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; do sleep 0.05; done
  sleep 0.7
  echo "$window"
}

# Clicks the prompt's action button: the last button, at its bottom-right corner.
click_prompt_button() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$1" $((WIDTH - 30)) $((HEIGHT - 22)) click 1
}

# Answers the next prompt: types PASSWORD into each of its FIELDS password fields (0, 1 or 2)
# and clicks its button. Usage: answer_prompt FIELDS PASSWORD
answer_prompt() {
  local window field
  window=$(wait_for_prompt)
  for ((field = 0; field < $1; field++)); do
    [ "$field" -eq 0 ] || xdotool key Tab
    xdotool type --delay 20 "$2"
  done
  click_prompt_button "$window"
  # Until the window is gone: the answer is the desktop's.
  while xdotool search --onlyvisible --name '^Quorvalin$' >/dev/null 2>&1; do sleep 0.05; done
}
