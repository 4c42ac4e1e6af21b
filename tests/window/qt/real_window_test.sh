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
source "$(dirname "$0")/../real_window.sh"
work=$(mktemp -d)
trap 'stop_program; rm -rf "$work"' EXIT

write_beta_and_expected
# Were "-platform offscreen" obeyed, no window would appear on the X server.
start_program 100 "$program" -platform offscreen --unknown-option "$work/in.mdt"
convert_and_exit "$work/in.mdt" "$work/out.mdt"
echo "PASS: converted through the real window and exited with code 0"
