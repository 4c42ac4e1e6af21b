#!/usr/bin/env bash
# The built Windows program under Wine takes a file on its command line, as
# Explorer hands over one dropped onto the program's icon or sent with "Send
# to": both boxes hold it; the destination is renamed with the keyboard and
# converted, and the program ends with exit code 0.
# Usage: handed_file_test.sh PATH/TO/korvane-converter.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../real_window.sh"
start_wine_session

write_beta_and_expected
start_program 300 wine "$program" "$(windows_name in.mdt)"
convert_handed_file_and_exit 6 out.mdt "$work/out.mdt"
echo "PASS: a file on the command line filled both boxes and converted under Wine"
