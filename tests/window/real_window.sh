# Sourced by the real-window tests: drives a converter window in a real X
# session as a user would. The caller sets `work` (an empty folder, removed
# afterwards) and starts the program with start_program.
caption='コルヴァネβ版ファイル変換'
pid=

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to $2 tenths of a second (default 100) for a shell condition.
wait_for() {
  for _ in $(seq "${2:-100}"); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

windows() { xdotool search --onlyvisible --name "$caption" 2>/dev/null || true; }
running() { kill -0 "$pid" 2>/dev/null; }
stop_program() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true; }

# Writes $work/in.mdt, a beta file of two records, and $work/expected.mdt,
# the release file it must become.
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture.sh"
write_beta_and_expected() { make_beta_fixture "$work"; }

# Runs the program in the background ("$@") and waits up to $1 tenths of a
# second for its window.
start_program() {
  local patience=$1
  shift
  "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  wait_for '[[ -n "$(windows)" ]]' "$patience" || fail "the window did not appear"
}

# Types the names $2 and $3 into the name boxes of the window $1 and clicks
# the convert button (the boxes and buttons at their places in the window).
start_conversion() {
  xdotool mousemove --window "$1" 150 42 click 1
  xdotool type --delay 5 "$2"
  xdotool mousemove --window "$1" 150 90 click 1
  xdotool type --delay 5 "$3"
  xdotool mousemove --window "$1" 341 92 click 1
}

# Types the names $1 (of $work/in.mdt) and $2 (of $work/out.mdt) into the
# boxes, clicks the convert button, confirms the message box with Return,
# checks the converted file, then clicks the exit button and expects the
# program to end with exit code 0.
convert_and_exit() {
  local source=$1 destination=$2 window box status=0
  window=$(windows | head -n 1)
  xdotool windowfocus --sync "$window"
  start_conversion "$window" "$source" "$destination"

  wait_for '[[ -f "$work/out.mdt" ]]' || fail "no output file was written"
  wait_for '(( $(windows | wc -l) >= 2 ))' || fail "no message box appeared"
  box=$(windows | grep -v "^$window\$" | head -n 1)
  xdotool windowfocus --sync "$box" key Return
  wait_for '(( $(windows | wc -l) == 1 ))' || fail "the message box did not close"
  cmp "$work/expected.mdt" "$work/out.mdt" || fail "the output file is not the release file"

  xdotool mousemove --window "$window" 341 132 click 1
  wait_for '! running' || fail "the program did not end after the exit button"
  wait "$pid" || status=$?
  pid=
  ((status == 0)) || fail "exit code $status"
}
