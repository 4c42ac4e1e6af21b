#!/usr/bin/env bash
# Drives the built Windows program under Wine, on the X server of the Wine
# test fixture with a window manager, as a user would. First, with the
# destination held open by another program that does not let it be deleted:
# types two names, clicks the convert button, and expects the message box to
# say that writing failed and the destination to be as it was. Then, once
# it is let go: converts, confirms the message box with Return, checks the
# converted file, clicks the exit button and expects exit code 0. A first
# argument that is no file leaves the boxes empty.
# Usage: real_window_test.sh PATH/TO/korvane-converter.exe PATH/TO/windows_test_helper.exe
set -euo pipefail
program=$1
helper=$2
here=$(dirname "$0")
source "$here/../../../cmake/wine-env"
[[ -n "${DISPLAY:-}" ]] || { echo "FAIL: no X server: run through ctest (wine fixture)" >&2; exit 1; }
source "$here/../real_window.sh"
work=$(mktemp -d)
holding=$(mktemp -d)  # the holder's input and output, outside the converted folder
holder=
trap 'exec 9>&- || true; stop_program; [[ -z "$holder" ]] || wait "$holder" || true
      cleanup; rm -rf "$holding"' EXIT
start_window_manager

# The text of the message box over the window, or nothing while there is none.
message_text() { wine "$helper" message-text "$caption" 2>/dev/null || true; }

# With $work/out.mdt held open by the helper, sharing only reading, the
# conversion into it (given as $1 and $2) ends in 書き込みに失敗しました。 with
# its cause after a blank line, and leaves it as it was. Leaves both name boxes empty and no out.mdt.
refuse_held_destination() {
  local window box
  window=$(windows | head -n 1)
  echo "the old destination" >"$work/out.mdt"
  mkfifo "$holding/input"
  wine "$helper" hold "$2" r 0 <"$holding/input" >"$holding/output" 2>&1 &
  holder=$!
  exec 9>"$holding/input"  # the helper holds the file until this closes
  wait_for 'grep -q "^held" "$holding/output"' 300 ||
    fail "the helper did not hold the destination: $(cat "$holding/output")"

  xdotool windowfocus --sync "$window"
  start_conversion "$window" "$1" "$2"
  # The conversion waits about two seconds for the destination to be let go.
  wait_for '[[ -n "$(message_text)" ]]' 300 || fail "no message box appeared"
  [[ "$(message_text)" == $'書き込みに失敗しました。\n\nほかのプログラムがファイルを開いています。' ]] ||
    fail "the message box says: $(message_text)"
  expect_destination_as_it_was "the held destination's conversion" expected.mdt in.mdt out.mdt

  answer_message_box "$window"
  exec 9>&-
  wait "$holder" || fail "the helper failed: $(cat "$holding/output")"
  holder=
  rm "$work/out.mdt"
  for y in 42 90; do
    xdotool mousemove --window "$window" 150 "$y" click 1 key End shift+Home BackSpace
  done
}

write_beta_and_expected
# Wine's drive Z: is the root folder; xdotool types ASCII reliably. Wine's
# X window is the client area, so the controls are at their places in it.
# Wine takes a moment to start and to end a process.
windows_work="Z:${work//\//\\}"
start_program 300 wine "$program" --unknown-option "$windows_work\\in.mdt"
refuse_held_destination "$windows_work\\in.mdt" "$windows_work\\out.mdt"
echo "PASS: a held destination was refused with 書き込みに失敗しました。 and its cause, and left as it was"
convert_and_exit "$windows_work\\in.mdt" "$windows_work\\out.mdt"
echo "PASS: converted through the real window under Wine and exited with code 0"
