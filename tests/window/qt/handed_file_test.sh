#!/usr/bin/env bash
# The built window program takes the files that the desktop hands it, in a
# real X session with a window manager: a name on the command line (as a
# file manager's "Open with" gives it) fills both boxes, also one that is not
# UTF-8 (Shift-JIS, as unpacked from a Windows archive), and a file dropped
# onto the source box by a drag source that speaks the X drag-and-drop
# protocol fills that box. Each is converted with the keyboard, and the
# program ends with exit code 0.
# Usage: handed_file_test.sh PATH/TO/korvane-converter
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../real_window.sh"
start_qt_session "$0" "$@"
shift_jis=$'\x82\xa0\x82\xa2\x82\xa4'  # あいう

write_beta_and_expected
# A name relative to the current folder, made absolute by the program.
cd "$work"
start_program 300 "$program" in.mdt
convert_handed_file_and_exit 6 out.mdt "$work/out.mdt"
echo "PASS: a relative name on the command line filled both boxes and converted"

rm out.mdt
mv in.mdt "$shift_jis.mdt"
start_program 300 "$program" "$work/$shift_jis.mdt"
convert_handed_file_and_exit 4 -out.mdt "$work/$shift_jis-out.mdt"
echo "PASS: a Shift-JIS name on the command line filled both boxes and converted"

# Dropped onto the source box (at 100, 42 in the window); the destination
# is typed into the empty other box.
start_program 300 "$program"
window=$(windows | head -n 1)
/usr/bin/python3 "$here/xdnd_drop.py" "$window" 100 42 "$work/$shift_jis.mdt" ||
  fail "the window did not take the dropped file"
convert_handed_file_and_exit 0 "$work/out.mdt" "$work/out.mdt"
echo "PASS: a Shift-JIS named file dropped onto the source box filled it and converted"
