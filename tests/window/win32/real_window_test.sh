#!/usr/bin/env bash
# Drives the built Windows program under Wine, on the X server of the Wine
# test fixture, as a user would: types two names, clicks the convert button,
# confirms the message box with Return, checks the converted file, then
# clicks the exit button and expects exit code 0. Arguments given to the
# program must be ignored.
# Usage: real_window_test.sh PATH/TO/korvane-converter.exe
set -euo pipefail
program=$1
here=$(dirname "$0")
source "$here/../../../cmake/wine-env"
[[ -n "${DISPLAY:-}" ]] || { echo "FAIL: no X server: run through ctest (wine fixture)" >&2; exit 1; }
source "$here/../real_window.sh"
work=$(mktemp -d)
trap 'stop_program; rm -rf "$work"' EXIT

write_beta_and_expected
# Wine's drive Z: is the root folder; xdotool types ASCII reliably. Without
# a window manager Wine's X window is exactly the client area, so the
# controls are at their places in it. Wine takes a moment to start and to
# end a process.
windows_work="Z:${work//\//\\}"
start_program 300 wine "$program" --unknown-option "$windows_work\\in.mdt"
convert_and_exit "$windows_work\\in.mdt" "$windows_work\\out.mdt"
echo "PASS: converted through the real window under Wine and exited with code 0"
