#!/usr/bin/env bash
# The Debian changelog made from a CHANGELOG.md of two releases: one entry
# each, newest first, items and their continuation lines indented, dated by
# the release date. A line that is no item leaves no output behind.
# Usage: debian_changelog_test.sh PATH/TO/changelog.sh
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
maintainer='A Maintainer <a@example.org>'

cat >"$work/CHANGELOG.md" <<'END'
# Changelog

Text before the first release is not part of any entry.

## 1.1.0 (2027-03-01)

- Second release, with an item that goes on
  over two lines.
- 二つ目の項目。

## 1.0.0 (2026-12-15)

- First release.
END
cat >"$work/expected" <<END
korvane-converter (1.1.0-2) unstable; urgency=medium

  * Second release, with an item that goes on
    over two lines.
  * 二つ目の項目。

 -- $maintainer  Mon, 01 Mar 2027 00:00:00 +0000

korvane-converter (1.0.0-2) unstable; urgency=medium

  * First release.

 -- $maintainer  Tue, 15 Dec 2026 00:00:00 +0000
END
bash "$script" "$work/CHANGELOG.md" korvane-converter 2 "$maintainer" "$work/changelog"
if ! diff -u "$work/expected" "$work/changelog"; then
  echo "FAIL: the Debian changelog is not as expected" >&2
  status=1
fi

printf '## 1.0.0 (2026-12-15)\n\nNot an item.\n' >"$work/bad.md"
if bash "$script" "$work/bad.md" korvane-converter 1 "$maintainer" "$work/bad" 2>/dev/null; then
  echo "FAIL: a line that is no item was accepted" >&2
  status=1
fi
if [[ -e "$work/bad" ]]; then
  echo "FAIL: a failed run left an output behind" >&2
  status=1
fi
exit $status
