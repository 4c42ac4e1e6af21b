#!/usr/bin/env bash
# Checks the Debian packages that scripts/package wrote to DIST without
# installing them: lintian (pedantic) finds no error and no warning; each
# package holds what it must (listed below), with stripped, hardened
# binaries; the desktop entry and the metainfo are valid; the command line's
# package needs no Qt; SHA256SUMS matches. The window's id is taken from
# its metainfo; the desktop entry and the icons must carry the same.
# Usage: contents_test.sh DIST
set -euo pipefail
dist=$(realpath "$1")
cli_deb=$(echo "$dist"/korvane-converter-cli_*_amd64.deb)
window_deb=$(echo "$dist"/korvane-converter_*_amd64.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
# It lists the three packages, each once, and nothing else.
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | sort)
packages=$(cd "$dist" && printf '%s\n' "$(basename "$cli_deb")" "$(basename "$window_deb")" \
  korvane-converter-*-win64.zip | sort)
[[ "$listed" == "$packages" ]] || fail "SHA256SUMS lists
$listed
instead of
$packages"

echo "--- lintian --pedantic"
lintian --pedantic --fail-on error,warning --tag-display-limit 0 "$cli_deb" "$window_deb" ||
  fail "lintian reports errors or warnings"

# Checks that the package $1 holds each of the files $2...
expect_files() {
  local deb=$1
  shift
  local listing
  listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in "$@"; do
    grep -qxF "./$file" <<<"$listing" || fail "$(basename "$deb") lacks /$file"
  done
}
app_id=$(dpkg-deb --contents "$window_deb" |
  sed -n 's|.*\./usr/share/metainfo/\(.*\)\.metainfo\.xml$|\1|p')
[[ -n "$app_id" ]] || fail "the window's package has no metainfo"
echo "--- the window's id: $app_id"
source "$(dirname "$0")/installed_files.sh"
mapfile -t cli_files < <(cli_installed_files | sed 's|^|usr/|')
mapfile -t window_files < <(window_installed_files "$app_id" | sed 's|^|usr/|')
# Beside what an installation holds, each package has its Debian changelog.
expect_files "$cli_deb" "${cli_files[@]}" usr/share/doc/korvane-converter-cli/changelog.Debian.gz
expect_files "$window_deb" "${window_files[@]}" usr/share/doc/korvane-converter/changelog.Debian.gz

cli_depends=$(dpkg-deb --field "$cli_deb" Depends)
[[ "$cli_depends" != *qt* ]] || fail "the command line's package depends on Qt: $cli_depends"
window_depends=$(dpkg-deb --field "$window_deb" Depends)
for package in libqt6widgets6 qt6-qpa-plugins qt6-wayland fonts-ipafont-gothic qt6-translations-l10n; do
  [[ "$window_depends" == *"$package"* ]] || fail "the window's package does not depend on $package"
done

dpkg-deb --extract "$cli_deb" "$work"
dpkg-deb --extract "$window_deb" "$work"
for program in korvane-converter korvane-converter-cli; do
  binary=$work/usr/bin/$program
  file "$binary" | grep -q ', stripped' || fail "$program is not stripped"
  readelf --dynamic "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
  readelf --program-headers "$binary" | grep -q 'GNU_RELRO' || fail "$program is not linked with -z relro"
done
desktop-file-validate "$work/usr/share/applications/$app_id.desktop" ||
  fail "the desktop entry is not valid"
metainfo=$work/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "the metainfo is not valid"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -qF ">$app_id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $app_id.desktop"
grep -qx "Icon=$app_id" "$work/usr/share/applications/$app_id.desktop" ||
  fail "the desktop entry's icon is not $app_id"

if ((status == 0)); then
  echo "The Debian packages hold what they must."
fi
exit $status
