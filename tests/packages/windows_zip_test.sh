#!/usr/bin/env bash
# Unpacks the Windows zip of DIST and checks it: one top-level folder holding
# the programs, README.txt, README.ja.md and LICENSE.txt and nothing else; the window
# program exactly when the Windows build WINDOWS_BUILD, the build that made
# the zip, made one (so a zip whose packaging leaves the window out fails);
# programs that need no DLL beyond Windows' own; the three texts with
# CRLF line ends. Then converts a file with the unpacked
# korvane-converter-cli.exe under Wine.
# Usage: windows_zip_test.sh DIST WINDOWS_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1")
windows_build=$2
[[ -d "$windows_build" ]] || { echo "no Windows build in $windows_build" >&2; exit 2; }
zip=$(echo "$dist"/korvane-converter-*-win64.zip)
top=$(basename "$zip" .zip)
work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix
source "$here/../../cmake/wine-env"
cleanup() {
  wineserver --kill >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

expected=("$top/LICENSE.txt" "$top/README.txt" "$top/README.ja.md" "$top/korvane-converter-cli.exe")
if find "$windows_build" -path "$windows_build/_CPack_Packages" -prune -o \
  -name korvane-converter.exe -print | grep -q .; then
  expected+=("$top/korvane-converter.exe")
fi
members=$(unzip -Z1 "$zip" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[[ "$members" == "$wanted" ]] || fail "the zip holds
$members
instead of
$wanted"

unzip -q "$zip" -d "$work"
for text in README.txt README.ja.md LICENSE.txt; do
  file=$work/$top/$text
  lines=$(wc -l <"$file")
  crlf_lines=$(grep -c $'\r$' "$file" || true)
  [[ $lines -gt 0 && $lines -eq $crlf_lines && -z "$(tail -c 1 "$file" | tr -d '\n')" ]] ||
    fail "$text: not every line ends in CRLF ($crlf_lines of $lines)"
done
# Linked statically: no program needs a DLL of the compiler's runtime
# (libstdc++, libgcc, libwinpthread), only those that come with Windows.
for program in "$work/$top"/*.exe; do
  runtime_dlls=$(x86_64-w64-mingw32-objdump -p "$program" | awk '/DLL Name: lib/ {print $3}')
  [[ -z "$runtime_dlls" ]] || fail "$(basename "$program") needs $runtime_dlls"
done
grep -q 'コルヴァネβ版ファイル変換' "$work/$top/README.txt" || fail "README.txt has no Japanese part"
grep -q 'Korvane Beta File Converter' "$work/$top/README.txt" || fail "README.txt has no English part"

echo "--- korvane-converter-cli.exe under Wine"
source "$here/../support/fixture.sh"
make_beta_fixture "$work"
wineboot --init </dev/null >/dev/null 2>&1
(cd "$work" && wine "$work/$top/korvane-converter-cli.exe" in.mdt out.mdt </dev/null) ||
  fail "korvane-converter-cli.exe failed"
cmp "$work/expected.mdt" "$work/out.mdt" || fail "korvane-converter-cli.exe wrote a wrong release file"

if ((status == 0)); then
  echo "The Windows zip holds what it must, and its converter works."
fi
exit $status
