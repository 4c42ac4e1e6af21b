# Sourced by the shell tests.

# Waits up to $2 tenths of a second (default 300) for a shell condition:
# long enough for a loaded machine, short enough to end a hung test.
wait_for() {
  for _ in $(seq "${2:-300}"); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# make_beta_fixture FOLDER writes FOLDER/in.mdt,
# a beta file of two random records, and FOLDER/expected.mdt, the release
# file it must become.
make_beta_fixture() {
  local folder=$1
  printf '\002\000\000\000' >"$folder/in.mdt"
  head -c $((2 * 3092)) /dev/urandom >>"$folder/in.mdt"
  {
    printf 'KORVANE_FILE0100'
    head -c 16 /dev/zero
    printf 'None'
    head -c 92 /dev/zero
    printf 'None'
    head -c 376 /dev/zero
    printf '\002\000\000\000'
    tail -c +5 "$folder/in.mdt"
  } >"$folder/expected.mdt"
}
