#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that both programs,
# the desktop entry and the icons land where desktops look for them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
status=0
for file in bin/korvane-converter bin/korvane-converter-cli \
  share/applications/korvane-converter.desktop \
  share/icons/hicolor/48x48/apps/korvane-converter.png \
  share/icons/hicolor/256x256/apps/korvane-converter.png; do
  if [[ ! -s "$prefix/$file" ]]; then
    echo "missing: $file" >&2
    status=1
  fi
done
for program in korvane-converter korvane-converter-cli; do
  [[ -x "$prefix/bin/$program" ]] || { echo "not executable: bin/$program" >&2; status=1; }
done
exit $status
