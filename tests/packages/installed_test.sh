#!/usr/bin/env bash
# Installs both Debian packages of DIST with apt, as a user would, and uses
# the installed programs: converts a file with /usr/bin/korvane-converter-cli,
# drives /usr/bin/korvane-converter under Xvfb, finds both man pages and
# validates the installed desktop entry and metainfo, and finds the data
# files' type and the window as its default program. Afterwards, also when
# a step fails, removes the packages and every package that came with them,
# so the machine is left as it was. Needs root (apt), Xvfb and xdotool.
# Usage: installed_test.sh DIST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1")
packages=(korvane-converter korvane-converter-cli)

for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    echo "$package is installed already: this test would remove it afterwards" >&2
    exit 1
  fi
done

debs=("$dist"/korvane-converter_*_amd64.deb "$dist"/korvane-converter-cli_*_amd64.deb)
apt_install=(apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
# What the installation adds (new packages, not upgrades): exactly this is
# removed afterwards, so that nothing installed meanwhile by others is touched.
new_packages=$("${apt_install[@]}" --simulate "${debs[@]}" |
  awk '/^Inst / && $3 !~ /^\[/ {print $2}')
work=$(mktemp -d)
restore() {
  local package installed=()
  for package in $new_packages; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      installed+=("$package")
    fi
  done
  # A failed removal (the package lock held longer than the timeout, say) is
  # reported, and the rest of the clean-up still runs.
  local removed=1
  if ((${#installed[@]} > 0)); then
    echo "--- removing what the test installed: ${installed[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 \
      "${installed[@]}" >/dev/null || removed=0
  fi
  rm -rf "$work"
  if ((removed == 0)); then
    echo "FAIL: could not remove ${installed[*]}; remove them by hand" >&2
    exit 1
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM  # so that the clean-up runs when stopped, too

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

echo "--- apt-get install" "${debs[@]##*/}" "(adds: $(echo $new_packages))"
DEBIAN_FRONTEND=noninteractive "${apt_install[@]}" "${debs[@]}"

source "$here/../support/fixture.sh"
make_beta_fixture "$work"
(cd "$work" && /usr/bin/korvane-converter-cli in.mdt out.mdt) || fail "korvane-converter-cli failed"
cmp "$work/expected.mdt" "$work/out.mdt" || fail "korvane-converter-cli wrote a wrong release file"
/usr/bin/korvane-converter-cli --version | grep -qx "korvane-converter-cli [0-9.]*" ||
  fail "korvane-converter-cli --version"
# The installed catalogue speaks Japanese in a Japanese locale.
help_ja=$(LC_ALL=ja_JP.UTF-8 /usr/bin/korvane-converter-cli --help)
[[ $help_ja == "使用法: "* ]] || fail "korvane-converter-cli --help is not Japanese in ja_JP.UTF-8"

echo "--- the installed window under Xvfb"
bash "$here/../window/qt/real_window_test.sh" /usr/bin/korvane-converter || fail "the installed window"

for page in korvane-converter-cli korvane-converter; do
  man -w "$page" >/dev/null || fail "man finds no page for $page"
  man -k korvane | grep -q "^$page (1)" || fail "man -k korvane does not list $page"
done
desktop_entry=$(dpkg -L korvane-converter | grep '^/usr/share/applications/.*\.desktop$')
desktop-file-validate "$desktop_entry" || fail "the installed desktop entry"
metainfo=$(dpkg -L korvane-converter | grep '^/usr/share/metainfo/.*\.metainfo\.xml$')
appstreamcli validate --no-net "$metainfo" || fail "the installed metainfo"

echo "--- the data files' type and its program"
definition=$(dpkg -L korvane-converter | grep '^/usr/share/mime/packages/.*\.xml$')
type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$definition")
found=$(xdg-mime query filetype "$work/in.mdt")
[[ -n "$type" && "$found" == "$type" ]] || fail "a .mdt file is of the type '$found', not '$type'"
update-desktop-database /usr/share/applications  # as the package's trigger does
default=$(xdg-mime query default "$type")
[[ "$default" == "${desktop_entry##*/}" ]] || fail "the default program of $type is '$default'"

if ((status == 0)); then
  echo "The installed packages work."
fi
exit $status
