#!/usr/bin/env bash
# The window program ended by a signal in the middle of a conversion (a
# session that ends, kill, timeout) leaves the destination as it was and no
# temporary file, and ends as killed by that signal. The destination is on a
# bindfs mount, which has no unnamed files, so that the temporary file has a
# name; the mount removes a file unlinked while open at once, so that what
# the program left is seen as soon as it has ended. The program's
# conversions crawl; each signal is sent once the temporary file is there.
# Skips (exit 77) only where FUSE file systems cannot be mounted.
# Usage: signal_test.sh PATH/TO/slow_window_program
set -euo pipefail
program=$1

if [[ ! -w /dev/fuse ]]; then
  echo "SKIP: no /dev/fuse to mount FUSE file systems"
  exit 77
fi
source "$(dirname "$0")/../real_window.sh"
start_qt_session "$0" "$@"

mkdir "$work/stored" "$work/mounted"
bindfs -o hard_remove "$work/stored" "$work/mounted" || fail "bindfs could not mount"
trap 'fusermount3 -u "$work/mounted"; cleanup' EXIT

# A source of 4000 records (0x0fa0), which takes the crawling conversion
# many seconds.
printf '\240\017\000\000' >"$work/in.mdt"
head -c $((4000 * 3092)) /dev/zero >>"$work/in.mdt"

temporary_file_shown() { ls -A "$work/stored" | grep -q korvane-tmp; }

for signal in TERM HUP ALRM PWR RTMIN+1; do
  echo "the old destination" >"$work/stored/out.mdt"
  start_program 100 "$program"
  window=$(windows | head -n 1)
  xdotool windowfocus --sync "$window"
  start_conversion "$window" "$work/in.mdt" "$work/mounted/out.mdt"
  wait_for temporary_file_shown || fail "SIG$signal: no temporary file appeared"
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  pid=
  ((status == 128 + $(kill -l "$signal"))) || fail "SIG$signal: exit status $status"
  [[ "$(cat "$work/stored/out.mdt")" == "the old destination" ]] ||
    fail "SIG$signal: the destination changed"
  [[ "$(ls -A "$work/stored")" == out.mdt ]] ||
    fail "SIG$signal: files left behind: $(ls -A "$work/stored")"
done
echo "PASS: the window ended by each signal mid-conversion left no temporary file"
