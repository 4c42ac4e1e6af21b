#!/usr/bin/env bash
# Drives the built window program in a real X session (Xvfb, with a window
# manager) as a user would: types two names, clicks the convert button,
# confirms the message box, checks the converted file, then clicks the exit
# button and expects exit code 0. Qt must take none of the program's
# arguments as its own options; the first, which is no file, leaves the
# boxes empty. Before that, starts a long conversion and stops it with
# Escape in its progress dialog.
# The window's X class is the desktop entry's StartupWMClass.
# Usage: real_window_test.sh PATH/TO/korvane-converter
set -euo pipefail
program=$1

source "$(dirname "$0")/../real_window.sh"
start_qt_session "$0" "$@"

# Converts a sparse source of 5 GiB over an old $work/out.mdt: the progress
# dialog (300 x 125) appears over the window; Escape stops the conversion,
# one message box follows, and the destination is the file it was. Leaves
# both name boxes empty and no out.mdt.
stop_long_conversion() {
  local window dialog box records
  window=$(windows | head -n 1)
  xdotool windowfocus --sync "$window"
  echo "the old destination" >"$work/out.mdt"
  records=$(((5 << 30) / 3092))
  printf "$(printf '\\%03o' $((records & 255)) $(((records >> 8) & 255)) \
    $(((records >> 16) & 255)) $(((records >> 24) & 255)))" >"$work/big.mdt"
  truncate -s $((4 + records * 3092)) "$work/big.mdt"
  start_conversion "$window" "$work/big.mdt" "$work/out.mdt"
  wait_for '(( $(windows | wc -l) >= 2 ))' || fail "no progress dialog appeared"
  dialog=$(windows | grep -v "^$window\$" | head -n 1)
  xdotool getwindowgeometry "$dialog" | grep -q 'Geometry: 300x125' ||
    fail "the second window is not the progress dialog: $(xdotool getwindowgeometry "$dialog")"
  xdotool windowfocus --sync "$dialog" key Escape
  wait_for '[[ -n "$(windows | grep -v -e "^$window\$" -e "^$dialog\$")" ]]' ||
    fail "no message box followed the stop"
  expect_destination_as_it_was "the stopped conversion" big.mdt expected.mdt in.mdt out.mdt
  answer_message_box "$window"
  rm "$work/big.mdt" "$work/out.mdt"
  for y in 42 90; do
    xdotool mousemove --window "$window" 150 "$y" click 1 key ctrl+a BackSpace
  done
}

write_beta_and_expected
# Were "-platform offscreen" obeyed, no window would appear on the X server.
start_program 100 "$program" -platform offscreen --unknown-option "$work/in.mdt"
# The desktop finds the running window's launcher by its window class.
desktop_entry=$(dirname "$0")/../../../src/korvane-converter.desktop
wm_class=$(/usr/bin/python3 -c 'import sys, Xlib.display
window = Xlib.display.Display().create_resource_object("window", int(sys.argv[1]))
print(window.get_wm_class()[1])' "$(windows | head -n 1)")
grep -qx "StartupWMClass=$wm_class" "$desktop_entry" ||
  fail "the window's class $wm_class is not the desktop entry's StartupWMClass"
# The conversion reserves room for the whole new file before it copies: on a
# disk with less than 6 GiB free it would be refused at once, with no dialog.
skipped=""
if (($(df -Pk "$work" | awk 'NR == 2 {print $4}') >= 6 << 20)); then
  stop_long_conversion
else
  skipped="stopping a long conversion needs 6 GiB free in $work"
fi
convert_and_exit "$work/in.mdt" "$work/out.mdt"
if [[ -n "$skipped" ]]; then
  # ctest reports the test as skipped (its SKIP_RETURN_CODE), not as passed.
  echo "SKIP: $skipped; the rest passed"
  exit 77
fi
echo "PASS: converted through the real window and exited with code 0"
