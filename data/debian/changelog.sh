#!/usr/bin/env bash
# Writes the Debian changelog of the packages to OUTPUT, made from the
# project's CHANGELOG.md: one entry per "## VERSION (YYYY-MM-DD)" heading, its
# "- " items as "  * " items and their continuation lines indented to match.
# An entry's date is its release date, so the output depends on nothing but
# the arguments.
# Usage: changelog.sh CHANGELOG.md SOURCE_PACKAGE DEBIAN_REVISION MAINTAINER OUTPUT
set -euo pipefail
changelog=$1 package=$2 revision=$3 maintainer=$4 output=$5

date=
close_entry() {
  [[ -n "$date" ]] || return 0
  printf '\n -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "$date")"
}

write_changelog() {
  local line
  while IFS= read -r line; do
    if [[ "$line" =~ ^'## '([^ ]+)' ('([0-9]{4}-[0-9]{2}-[0-9]{2})')'$ ]]; then
      close_entry
      [[ -z "$date" ]] || echo
      date=${BASH_REMATCH[2]}
      printf '%s (%s-%s) unstable; urgency=medium\n\n' "$package" "${BASH_REMATCH[1]}" "$revision"
    elif [[ -z "$date" || -z "$line" ]]; then
      continue
    elif [[ "$line" == '- '* ]]; then
      printf '  * %s\n' "${line#- }"
    elif [[ "$line" == '  '* ]]; then
      printf '    %s\n' "${line#  }"
    else
      echo "$changelog: not an item or its continuation: $line" >&2
      return 1
    fi
  done <"$changelog"
  if [[ -z "$date" ]]; then
    echo "$changelog: no '## VERSION (YYYY-MM-DD)' heading" >&2
    return 1
  fi
  close_entry
}

# Written aside first, so that a failure leaves no output that looks finished.
write_changelog >"$output.tmp"
mv "$output.tmp" "$output"
