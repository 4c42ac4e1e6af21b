#!/usr/bin/env bash
# The command line under Wine speaks the user's display language, which Wine
# takes from the Unix locale: Japanese for ja_JP.UTF-8, from the catalogue
# compiled into the program, and English for any other.
# Usage: language_under_wine.sh KORVANE_CONVERTER_CLI_EXE
set -euo pipefail
source "$(dirname "$0")/../../cmake/wine-env"
cli=$1
if ! locale -a | grep -qx 'ja_JP\.utf8'; then
  echo "no locale ja_JP.UTF-8 (scripts/install-deps test generates it)"
  exit 77
fi
status=0

# Runs the converter in the locale $1 with the arguments $3... and checks
# that what it prints starts with the line $2.
expect_first_line() {
  local locale=$1 expected=$2
  shift 2
  local printed first
  printed=$(LC_ALL=$locale LANG=$locale wine "$cli" "$@" 2>&1) || true
  first=${printed%%$'\n'*}
  first=${first%$'\r'}
  if [[ "$first" != "$expected" ]]; then
    echo "FAIL: $locale, $*: '$first' instead of '$expected'" >&2
    status=1
  fi
}

expect_first_line ja_JP.UTF-8 "使用法: korvane-converter-cli SOURCE DESTINATION" --help
expect_first_line C.UTF-8 "Usage: korvane-converter-cli SOURCE DESTINATION" --help
expect_first_line ja_JP.UTF-8 "korvane-converter-cli: 変換後ファイルが指定されていません" one.mdt
expect_first_line C.UTF-8 "korvane-converter-cli: missing destination" one.mdt
exit $status
