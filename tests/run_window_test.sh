#!/usr/bin/env bash
# Starting the window where there is no display says so and stops before
# installing or building anything, instead of Qt's abort.
# Usage: run_window_test.sh RUN_WINDOW_SCRIPT
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR="$work/build" bash "$1" >"$work/out" 2>"$work/err" || status=$?
if ((status != 1)); then
  echo "FAIL: exit status $status, expected 1" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
if ! grep -q "no display" "$work/err"; then
  echo "FAIL: the message does not say that there is no display:" >&2
  cat "$work/err" >&2
  exit 1
fi
if [[ -e "$work/build" || -s "$work/out" ]]; then
  echo "FAIL: it went on to install or build" >&2
  exit 1
fi
echo "PASS: without a display run-window says so and builds nothing"
