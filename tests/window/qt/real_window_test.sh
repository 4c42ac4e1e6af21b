#!/usr/bin/env bash
# Drives the built window program in a real X session (Xvfb) as a user would:
# types two names, clicks the convert button, confirms the message box,
# checks the converted file, then clicks the exit button and expects exit
# code 0. Arguments given to the program must be ignored, Qt's own included.
# Usage: real_window_test.sh PATH/TO/korvane-converter
set -euo pipefail
program=$1

if [[ -z "${KORVANE_IN_XVFB:-}" ]]; then
  exec xvfb-run --auto-servernum --server-args="-screen 0 800x600x24" \
    env KORVANE_IN_XVFB=1 bash "$0" "$@"
fi
unset QT_QPA_PLATFORM
# xdotool matches the window's Japanese title only in a UTF-8 locale.
export LC_ALL=C.UTF-8
caption='コルヴァネβ版ファイル変換'
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits up to 10 s for a shell condition.
wait_for() {
  for _ in $(seq 100); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

windows() { xdotool search --onlyvisible --name "$caption" 2>/dev/null || true; }

# A beta file of two records, and the release file it must become.
printf '\002\000\000\000' >"$work/in.mdt"
head -c $((2 * 3092)) /dev/urandom >>"$work/in.mdt"
{
  printf 'KORVANE_FILE0100'
  head -c 16 /dev/zero
  printf 'None'
  head -c 92 /dev/zero
  printf 'None'
  head -c 376 /dev/zero
  printf '\002\000\000\000'
  tail -c +5 "$work/in.mdt"
} >"$work/expected.mdt"

# Were "-platform offscreen" obeyed, no window would appear on the X server.
"$program" -platform offscreen --unknown-option "$work/in.mdt" &
pid=$!
wait_for '[[ -n "$(windows)" ]]' || fail "the window did not appear"
window=$(windows | head -n 1)
xdotool windowfocus --sync "$window"

# The name boxes and buttons, at their places in the window.
xdotool mousemove --window "$window" 150 42 click 1
xdotool type --delay 5 "$work/in.mdt"
xdotool mousemove --window "$window" 150 90 click 1
xdotool type --delay 5 "$work/out.mdt"
xdotool mousemove --window "$window" 341 92 click 1

wait_for '[[ -f "$work/out.mdt" ]]' || fail "no output file was written"
wait_for '(( $(windows | wc -l) >= 2 ))' || fail "no message box appeared"
box=$(windows | grep -v "^$window\$" | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for '(( $(windows | wc -l) == 1 ))' || fail "the message box did not close"
cmp "$work/expected.mdt" "$work/out.mdt" || fail "the output file is not the release file"

xdotool mousemove --window "$window" 341 132 click 1
status=0
wait "$pid" || status=$?
pid=
((status == 0)) || fail "exit code $status"
echo "PASS: converted through the real window and exited with code 0"
