#!/usr/bin/env bash
# Checks the bash completion of korvane-converter-cli in a fresh bash: it is
# registered for the command, offers exactly the options --help lists, only
# folders after --output-dir, the simple controls after --backup=, nothing
# after a backup suffix, and folders and *.mdt files as names.
# Usage: completion_test.sh COMPLETION_SCRIPT CLI
set -euo pipefail
script=$(realpath "$1")
cli=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir converted "my folder"
touch a.mdt B.MDT notes.txt "with space.mdt" converted/inside.mdt

expected_options=$( ("$cli" --help | grep -oE -- '--[a-z][a-z-]+'; echo --) | sort -u | tr '\n' ' ')

bash --norc --noprofile -s "$script" "$expected_options" <<'TEST'
script=$1
expected_options=$2
status=0
source "$script"
registration=$(complete -p korvane-converter-cli)
[[ $registration == "complete -o filenames -F _korvane_converter_cli korvane-converter-cli" ]] ||
  { echo "FAIL: registered as: $registration" >&2; status=1; }

# What completing the last of the words offers, sorted, one a line.
offers() {
  COMP_WORDS=(korvane-converter-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  "$(complete -p korvane-converter-cli | sed 's/.* -F \([^ ]*\) .*/\1/')"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  [[ "$got" == "$want" ]] || { printf 'FAIL: %s offers:\n%s\nnot:\n%s\n' "$*" "$got" "$want" >&2; status=1; }
}
sorted() { printf '%s\n' "$@" | sort; }

# shellcheck disable=SC2086 # the options are one word each
expect "$(sorted $expected_options)" -
expect "--output-dir" --out
expect "$(sorted converted "my folder")" --output-dir ""
expect "$(sorted converted "my folder")" --output-dir = ""
expect "converted" --output-dir c
expect "$(sorted never none off simple)" --backup = ""
expect "never
none" --backup = n
expect "" -S ""
expect "" --suffix = ""
expect "$(sorted a.mdt B.MDT converted "my folder" "with space.mdt")" --in-place -b ""
expect "$(sorted a.mdt B.MDT converted "my folder" "with space.mdt")" ""
expect "$(sorted a.mdt B.MDT converted "my folder" "with space.mdt")" --output-dir out ""
expect "with space.mdt" w
expect "converted/inside.mdt" converted/
# After "--" a name that starts with "-" is a file, not an option.
expect "" -- -
exit $status
TEST
echo "The completion offers the options, folders and data files."
