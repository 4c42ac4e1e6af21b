# Sourced by the real-window tests: drives a converter window in a real X
# session as a user would. The caller sets `work` (an empty folder, removed
# afterwards by cleanup) and starts the program with start_program.
caption='コルヴァネβ版ファイル変換'
pid=
window_manager=

# Reports a failure with the named windows on the screen, and ends the test.
fail() {
  echo "FAIL: $*" >&2
  local shown
  echo "the focus: $(active_window)" >&2
  for shown in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "shown: $shown '$(xdotool getwindowname "$shown" 2>/dev/null)'" \
      "$(xdotool getwindowgeometry "$shown" 2>/dev/null | tail -n +2 | tr -s '\n ' ' ')" >&2
  done
  exit 1
}

windows() { xdotool search --onlyvisible --name "$caption" 2>/dev/null || true; }
running() { kill -0 "$pid" 2>/dev/null; }
stop_program() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true; }
# The window that has the focus, as the window manager tells it, or nothing.
active_window() { xdotool getactivewindow 2>/dev/null || true; }

# Stops the program and the window manager and removes the work folder.
cleanup() {
  stop_program
  [[ -n "$window_manager" ]] && kill "$window_manager" 2>/dev/null
  rm -rf "$work"
}

# Starts a test of the Windows window under Wine, on the X server of the
# Wine test fixture, with a window manager; sets `work` and removes it at
# the end.
start_wine_session() {
  source "$(dirname "${BASH_SOURCE[0]}")/../../cmake/wine-env"
  [[ -n "${DISPLAY:-}" ]] || { echo "FAIL: no X server: run through ctest (wine fixture)" >&2; exit 1; }
  work=$(mktemp -d)
  trap cleanup EXIT
  start_window_manager
}

# The Windows name of the file $1 under $work: Wine's drive Z: is the root
# folder.
windows_name() { echo "Z:${work//\//\\}\\$1"; }

# Runs the calling Qt test script ($1, with the arguments "${@:2}") again
# inside a virtual X server of its own with a window manager, unless it
# already runs in one; sets `work` and removes it at the end.
start_qt_session() {
  if [[ -z "${KORVANE_IN_XVFB:-}" ]]; then
    # -r: no auto-repeat. xdotool presses and releases each key as two
    # events, and a loaded machine may pause it between them for longer than
    # the repeat delay; the server would then type the key again.
    exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -r" \
      env KORVANE_IN_XVFB=1 bash "$@"
  fi
  unset QT_QPA_PLATFORM
  # xdotool matches the window's Japanese title only in a UTF-8 locale.
  export LC_ALL=C.UTF-8
  work=$(mktemp -d)
  trap cleanup EXIT
  start_window_manager
}

# Starts openbox on $DISPLAY and waits until it manages windows. A person's
# desktop has a window manager, which hands the focus to each new window and
# back to the owner when a dialog closes; the keyboard tests rely on that.
start_window_manager() {
  local ready
  ready=$(mktemp -u)
  # --replace: a window manager left over from an interrupted test gives way.
  openbox --replace --sm-disable --startup "touch $ready" </dev/null >/dev/null 2>&1 &
  window_manager=$!
  wait_for '[[ -e "$ready" ]]' || fail "the window manager did not start"
  rm -f "$ready"
}

# Writes $work/in.mdt, a beta file of two records, and $work/expected.mdt,
# the release file it must become.
source "$(dirname "${BASH_SOURCE[0]}")/../support/fixture.sh"
write_beta_and_expected() { make_beta_fixture "$work"; }

# Runs the program in the background ("$@") and waits up to $1 tenths of a
# second for its window.
start_program() {
  local patience=$1
  shift
  "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  wait_for '[[ -n "$(windows)" ]]' "$patience" || fail "the window did not appear"
}

# Types the names $2 and $3 into the name boxes of the window $1 and clicks
# the convert button (the boxes and buttons at their places in the window).
start_conversion() {
  xdotool mousemove --window "$1" 150 42 click 1
  xdotool type --delay 5 "$2"
  xdotool mousemove --window "$1" 150 90 click 1
  xdotool type --delay 5 "$3"
  xdotool mousemove --window "$1" 341 92 click 1
}

# Answers the message box over the window $1 with Return and waits until
# only the window is left.
answer_message_box() {
  local box
  box=$(windows | grep -v "^$1\$" | head -n 1)
  xdotool windowfocus --sync "$box" key Return
  wait_for '(( $(windows | wc -l) == 1 ))' || fail "the message box did not close"
}

# Checks that $work/out.mdt still holds "the old destination" after what $1
# names, and that $work holds exactly the files named by the other arguments.
expect_destination_as_it_was() {
  local what=$1
  shift
  [[ "$(cat "$work/out.mdt")" == "the old destination" ]] || fail "$what changed the destination"
  [[ "$(ls -A "$work")" == "$(printf '%s\n' "$@")" ]] || fail "files left behind: $(ls -A "$work")"
}

# Answers the message box over the window $1 with Return and checks that
# the conversion wrote the release file into $work/out.mdt.
confirm_conversion() {
  wait_for '[[ -f "$work/out.mdt" ]]' || fail "no output file was written"
  wait_for '(( $(windows | wc -l) >= 2 ))' || fail "no message box appeared"
  answer_message_box "$1"
  cmp "$work/expected.mdt" "$work/out.mdt" || fail "the output file is not the release file"
}

# Waits for the program to end and expects exit code 0.
expect_exit_code_0() {
  local status=0
  wait_for '! running' || fail "the program did not end after the exit button"
  wait "$pid" || status=$?
  pid=
  ((status == 0)) || fail "exit code $status"
}

# Types the names $1 (of $work/in.mdt) and $2 (of $work/out.mdt) into the
# boxes, clicks the convert button, confirms the message box with Return,
# checks the converted file, then clicks the exit button and expects the
# program to end with exit code 0.
convert_and_exit() {
  local source=$1 destination=$2 window
  window=$(windows | head -n 1)
  xdotool windowfocus --sync "$window"
  start_conversion "$window" "$source" "$destination"
  confirm_conversion "$window"
  xdotool mousemove --window "$window" 341 132 click 1
  expect_exit_code_0
}

# Waits until the window manager gives the focus to the window $1.
wait_until_active() {
  wait_for "[[ \"\$(active_window)\" == $1 ]]"
}

# Waits until a window other than $1 has the focus and prints it.
wait_for_other_active() {
  local other
  wait_for "other=\$(active_window); [[ -n \"\$other\" && \"\$other\" != $1 ]]" || return 1
  echo "$other"
}

# Converts $work/in.mdt into $work/out.mdt with the keyboard alone, as a
# person without a mouse does, and ends the program with 終了. $1 is the
# full name of $work/in.mdt as the program's open dialog takes it. Between
# windows it waits for the window manager to hand the focus over; within a
# window the keys arrive in order.
convert_with_keyboard_and_exit() {
  local typed_name=$1 window
  window=$(windows | head -n 1)
  wait_until_active "$window" || fail "the window did not get the focus"
  # The focus starts in the source box; two Tabs reach 参照....
  xdotool key Tab Tab Return
  wait_for_other_active "$window" >/dev/null || fail "Return on 参照... opened no dialog"
  # At a quick typist's pace: the dialog is still listing its folder.
  xdotool type --delay 30 "$typed_name"
  xdotool key Return
  wait_until_active "$window" || fail "the focus did not come back from the open dialog"
  # From 参照... past 変換実行, 終了 and the source box to the destination
  # box, where the chosen name "…in.mdt" becomes "…out.mdt".
  edit_destination_convert_and_exit "$window" 4 6 out.mdt "$work/out.mdt"
}

# With the keyboard, in the active window $1: $2 Tabs to the destination box,
# its name's last $3 characters replaced by "$4", Tab to 変換実行 past
# 参照..., Return, Return on the message box; the output $5 must be the
# release file. Then 終了, and exit code 0.
edit_destination_convert_and_exit() {
  local window=$1 tabs=$2 erase=$3 typed=$4 output=$5
  # shellcheck disable=SC2046  # each repeated key is an argument of its own
  xdotool key $(printf 'Tab %.0s' $(seq "$tabs")) End $(printf 'BackSpace %.0s' $(seq "$erase"))
  xdotool type --delay 5 -- "$typed"
  xdotool key Tab Tab Return
  wait_for_other_active "$window" >/dev/null ||
    fail "Return on 変換実行 showed no message box (the window took no keys?)"
  xdotool key Return
  wait_until_active "$window" || fail "the focus did not come back from the message box"
  cmp "$work/expected.mdt" "$output" || fail "the output file is not the release file"
  # From 変換実行 to 終了.
  xdotool key Tab Return
  expect_exit_code_0
}

# Converts the file that the window was handed on its command line, which
# must fill both boxes: the destination's last $1 characters become "$2",
# and $3 must then be the release file. The focus starts in the source box.
convert_handed_file_and_exit() {
  local window
  window=$(windows | head -n 1)
  wait_until_active "$window" || fail "the window did not get the focus"
  edit_destination_convert_and_exit "$window" 1 "$1" "$2" "$3"
}
