#!/usr/bin/env bash
# Converts a file in the built Windows program under Wine with the keyboard
# alone, on the X server of the Wine test fixture with a window manager: Tab
# to 参照..., Return, the name typed in the open dialog, Return, Tab to the
# destination box, a new name, Tab to 変換実行, Return, Return on the
# message box, Tab to 終了, Return; the output must be the release file and
# the exit code 0.
# Usage: keyboard_test.sh PATH/TO/korvane-converter.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../real_window.sh"
start_wine_session

write_beta_and_expected
start_program 300 wine "$program"
convert_with_keyboard_and_exit "$(windows_name in.mdt)"
echo "PASS: converted with the keyboard alone under Wine and exited with code 0"
