#!/usr/bin/env bash
# Runs the window's screen-dpi test with the Wine prefix's screen set to
# DPI dots per inch, and sets it back to 96 afterwards.
# Usage: at_dpi.sh DPI PATH/TO/win32_window_tests.exe
set -euo pipefail
dpi=$1
tests=$2
source "$(dirname "$0")/../../../cmake/wine-env"
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'set_dpi 96' EXIT
set_dpi "$dpi"
KORVANE_EXPECTED_DPI=$dpi wine "$tests" --gtest_filter='ScreenDpi.*'
