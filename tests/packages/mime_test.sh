#!/usr/bin/env bash
# The window's data-file type as a desktop sees it, without installing: the
# shared-mime-info definition is accepted by update-mime-database (into a
# scratch folder: Debian ships no schema to validate it with), a beta file
# named *.mdt and a release file of any name get the type, the desktop entry
# names that type, and once update-desktop-database has read the entry the
# program is the type's default, as "Open with" offers it.
# Usage: mime_test.sh DESKTOP_ENTRY MIME_DEFINITION APP_ID
set -euo pipefail
desktop_entry=$1
definition=$2
app_id=$3
for tool in update-mime-database update-desktop-database xdg-mime mimetype; do
  command -v "$tool" >/dev/null ||
    { echo "FAIL: no $tool (scripts/install-deps test installs it)" >&2; exit 1; }
done
share=$(mktemp -d)
trap 'rm -rf "$share"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$definition")
[[ "$type" == application/x-* ]] || fail "the type '$type' is no vendor type application/x-..."
grep -qx "MimeType=$type;" "$desktop_entry" || fail "the desktop entry does not name $type"
grep -q '^Exec=[^ ]* %f$' "$desktop_entry" || fail "the desktop entry does not take one file (%f)"

# Only the scratch folder's types and programs, none of the machine's.
export XDG_DATA_HOME=$share XDG_DATA_DIRS=$share XDG_CONFIG_HOME=$share XDG_CONFIG_DIRS=$share
mkdir -p "$share/mime/packages" "$share/applications" "$share/files"
cp "$definition" "$share/mime/packages/"
cp "$desktop_entry" "$share/applications/$app_id.desktop"
update-mime-database "$share/mime" 2>"$share/warnings" || fail "update-mime-database refused it"
[[ ! -s "$share/warnings" ]] || fail "update-mime-database warned: $(cat "$share/warnings")"
update-desktop-database "$share/applications"

source "$(dirname "$0")/../support/fixture.sh"
make_beta_fixture "$share/files"
mv "$share/files/expected.mdt" "$share/files/release-file"
for file in in.mdt release-file; do
  found=$(xdg-mime query filetype "$share/files/$file")
  [[ "$found" == "$type" ]] || fail "$file is of the type '$found', not $type"
done
default=$(xdg-mime query default "$type")
[[ "$default" == "$app_id.desktop" ]] || fail "the default program of $type is '$default'"
((status == 0)) && echo "PASS: $type is known by its name and signature, and opens with $app_id"
exit $status
