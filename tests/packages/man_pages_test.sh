#!/usr/bin/env bash
# Checks the built man pages as man shows them: every page (English and
# Japanese) renders at 80 columns without a warning and has a whatis entry,
# and each page of the command line names every option its --help lists.
# Usage: man_pages_test.sh BUILD_DIR CLI
set -euo pipefail
build=$1
cli=$2
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

pages=("$build"/data/*.1 "$build"/data/ja/*.1)
((${#pages[@]} >= 3)) || fail "too few man pages built: ${pages[*]}"
for page in "${pages[@]}"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "$page renders with warnings: $warnings"
  lexgrog "$page" >/dev/null || fail "$page has no whatis entry"
done

options=$("$cli" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[[ -n "$options" ]] || fail "--help lists no options"
for page in "$build"/data/korvane-converter-cli.1 "$build"/data/ja/korvane-converter-cli.1; do
  [[ -f "$page" ]] || continue  # the English page needs help2man
  for option in $options; do
    # Man pages write a hyphen as "\-".
    grep -qF -- "${option//-/\\-}" "$page" || fail "$page does not name $option"
  done
done

if ((status == 0)); then
  echo "The man pages render cleanly and name every option."
fi
exit $status
