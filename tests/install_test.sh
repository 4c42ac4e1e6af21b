#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that both programs,
# the desktop entry, the icons, the metainfo, the man pages and each
# package's copyright land where desktops, man and apt look for them.
# Usage: install_test.sh BUILD_DIR APP_ID
set -euo pipefail
app_id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
status=0
source "$(dirname "$0")/packages/installed_files.sh"
mapfile -t expected < <(cli_installed_files; window_installed_files "$app_id")
# The command line's man page is made from its --help by help2man, if there.
if ! command -v help2man >/dev/null; then
  mapfile -t expected < <(printf '%s\n' "${expected[@]}" | grep -vx share/man/man1/korvane-converter-cli.1.gz)
fi
for file in "${expected[@]}"; do
  if [[ ! -s "$prefix/$file" ]]; then
    echo "missing: $file" >&2
    status=1
  fi
done
for program in korvane-converter korvane-converter-cli; do
  [[ -x "$prefix/bin/$program" ]] || { echo "not executable: bin/$program" >&2; status=1; }
done
exit $status
