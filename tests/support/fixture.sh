# Sourced by the shell tests. make_beta_fixture FOLDER writes FOLDER/in.mdt,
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
