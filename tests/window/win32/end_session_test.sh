#!/usr/bin/env bash
# The Windows window program, told in the middle of a conversion that the
# session ends (as Windows tells it when the user logs off or shuts down)
# and then ended outright as Windows ends it, leaves the destination as it
# was and no temporary file. Runs under Wine, on the X server of the Wine
# test fixture with a window manager. The conversion of a sparse source of
# 5 GiB lasts long enough; it reserves room for the whole new file first, so
# the test skips (exit 77) where less than 6 GiB are free.
# Usage: end_session_test.sh PATH/TO/korvane-converter.exe PATH/TO/windows_test_helper.exe
set -euo pipefail
program=$1
helper=$2
here=$(dirname "$0")
source "$here/../real_window.sh"
start_wine_session

if (($(df -Pk "$work" | awk 'NR == 2 {print $4}') < 6 << 20)); then
  echo "SKIP: a conversion long enough needs 6 GiB free in $work"
  exit 77
fi
records=$(((5 << 30) / 3092))
printf "$(printf '\\%03o' $((records & 255)) $(((records >> 8) & 255)) \
  $(((records >> 16) & 255)) $(((records >> 24) & 255)))" >"$work/big.mdt"
truncate -s $((4 + records * 3092)) "$work/big.mdt"
echo "the old destination" >"$work/out.mdt"

temporary_file_shown() { ls -A "$work" | grep -q korvane-tmp; }

start_program 300 wine "$program"
window=$(windows | head -n 1)
xdotool windowfocus --sync "$window"
start_conversion "$window" "$(windows_name big.mdt)" "$(windows_name out.mdt)"
wait_for temporary_file_shown || fail "no temporary file appeared"
told=$(wine "$helper" end-session "$caption") || fail "no window was told the session ends: $told"
# Once the session has ended, Windows ends the process without asking.
kill -KILL "$pid"
wait "$pid" || true
pid=
wait_for '! temporary_file_shown' || fail "the temporary file was left: $(ls -A "$work")"
expect_destination_as_it_was "the conversion of an ended session" big.mdt out.mdt
echo "PASS: the session's end left the destination as it was and no temporary file"
