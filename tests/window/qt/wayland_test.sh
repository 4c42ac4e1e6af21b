#!/usr/bin/env bash
# The window program in a Wayland session, without X: under a headless sway
# (run as an ordinary user, for sway refuses root), the program runs
# natively, its app id is the desktop entry's name, a conversion long enough
# to show the progress dialog is done with the keyboard alone (wtype), and
# afterwards no window wants attention: the focus went from the progress
# dialog straight to the message box, never back to the window in between.
# Skips (exit 77) only where sway, wtype or an ordinary user cannot be had.
# Usage: wayland_test.sh PATH/TO/slow_window_program APP_ID
set -euo pipefail
program=$(realpath "$1")
app_id=$2

skip() {
  echo "SKIP: $*"
  exit 77
}
for tool in sway swaymsg wtype grim; do
  command -v "$tool" >/dev/null || skip "no $tool (scripts/install-deps test installs it)"
done
source "$(dirname "${BASH_SOURCE[0]}")/../../support/fixture.sh"
python=/usr/bin/python3  # with the system's modules
[[ -x "$python" ]] || python=python3

work=$(mktemp -d)
chmod 755 "$work"
session=$work/session  # the session's XDG_RUNTIME_DIR, the user's alone
mkdir -m 700 "$session"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  command -v setpriv >/dev/null || skip "running as an ordinary user needs setpriv"
  # The user nobody, with a home of its own in the work folder.
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chown 65534:65534 "$session"
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$program" ||
    skip "an ordinary user cannot run $program (a folder on its way is closed to others)"
fi
sway_pid=
program_pid=
events_pid=
keyboard_pid=
cleanup() {
  for pid in $events_pid $program_pid $keyboard_pid $sway_pid; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -n "$sway_pid" ]] && as_session grim "$work/session/screen.png" 2>/dev/null &&
    cp "$work/session/screen.png" "${TMPDIR:-/tmp}/wayland_test_screen.png" &&
    echo "the screen: ${TMPDIR:-/tmp}/wayland_test_screen.png" >&2
  echo "sway's windows: $(windows_json)" >&2
  [[ -s "$work/program.log" ]] && { echo "the program said:"; cat "$work/program.log"; } >&2
  exit 1
}

# Runs "$@" as the session's user, in the session, with no X display. A
# command to run in the background is prefixed with "${in_session[@]}"
# instead, so that its process id is its own.
in_session=()
as_session() { "${in_session[@]}" "$@"; }

# The windows that sway manages, one JSON object a line: id, app id, shell,
# focused, urgent, width.
windows_json() {
  as_session swaymsg -t get_tree 2>/dev/null | "$python" -c '
import json, sys
def walk(node):
    if node.get("app_id") is not None or node.get("window_properties"):
        print(json.dumps({k: node.get(k) for k in ("id", "app_id", "shell", "focused", "urgent")}))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' || true
}
window_count() { windows_json | grep -c . || true; }

# A headless sway with one output and no X server, its IPC socket where the
# tests look; windows asking to be activated are only marked urgent. Its
# display is the one socket in the session's private folder.
cat >"$work/sway.config" <<'EOF'
output HEADLESS-1 resolution 1024x768
xwayland disable
focus_on_window_activation urgent
EOF
chmod 644 "$work/sway.config"
"${as_user[@]}" env -i PATH="$PATH" HOME="$work/session" XDG_RUNTIME_DIR="$session" \
  SWAYSOCK="$session/sway.sock" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$work/sway.config" >"$work/sway.log" 2>&1 </dev/null &
sway_pid=$!
wait_for 'wayland_display=$(cd "$session" && ls wayland-? 2>/dev/null | head -n 1)
          in_session=("${as_user[@]}" env -i PATH="$PATH" HOME="$session"
                      XDG_RUNTIME_DIR="$session" WAYLAND_DISPLAY="$wayland_display"
                      LC_ALL=C.UTF-8 SWAYSOCK="$session/sway.sock"
                      ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"}
                      ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"}
                      ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"})
          [[ -n "$wayland_display" ]] && as_session swaymsg -t get_version >/dev/null 2>&1' ||
  { cat "$work/sway.log" >&2; fail "sway did not start"; }

# Every window event, one a line: change, id, focused, urgent.
mkfifo "$work/event-stream"
"${in_session[@]}" swaymsg -t subscribe -m '["window"]' >"$work/event-stream" 2>/dev/null &
events_pid=$!
"$python" -c '
import json, sys
for line in sys.stdin:
    event = json.loads(line)
    window = event["container"]
    print(event["change"], window["id"], window["focused"], window["urgent"], flush=True)' \
  <"$work/event-stream" >"$work/events" &

# A source of 1200 records: the slow program's conversion crawls through it
# for seconds, long enough for the progress dialog.
mkdir -m 755 "$work/files"
"$python" -c '
import os, struct, sys
records = 1200
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<I", records) + os.urandom(3092 * records))' "$work/files/long.mdt"
[[ $(id -u) -ne 0 ]] || chown -R 65534:65534 "$work/files"

# A keyboard that stays for the whole session: a window meets a keyboard
# once, not with each wtype, whose first keys would otherwise come before
# the window has taken the keyboard's focus.
"${in_session[@]}" wtype -s 3600000 &
keyboard_pid=$!

"${in_session[@]}" "$program" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!
wait_for '(( $(window_count) == 1 ))' || fail "the window did not appear: $(cat "$work/program.log")"
window=$(windows_json)
[[ "$window" == *"\"shell\": \"xdg_shell\""* ]] || fail "the window does not run natively: $window"
[[ "$window" == *"\"app_id\": \"$app_id\""* ]] || fail "the app id is not $app_id: $window"
[[ "$window" == *'"focused": true'* ]] || fail "the window did not get the focus: $window"
main_id=$(sed 's/.*"id": \([0-9]*\).*/\1/' <<<"$window")
echo "PASS: runs natively with the app id $app_id"

# The focus starts in the source box.
as_session wtype -d 10 "$work/files/long.mdt" -k Tab "$work/files/out.mdt" \
  -k Tab -k Tab -k Return
# The progress dialog, then the message box, each a second window.
wait_for 'grep -c "^new" "$work/events" | grep -qx 3' 600 ||
  fail "no progress dialog and message box followed: $(cat "$work/events")"
wait_for '(( $(window_count) == 2 ))' || fail "the message box is not shown"
as_session wtype -k Return
wait_for '(( $(window_count) == 1 ))' || fail "Return did not close the message box"
cmp -s <(tail -c +5 "$work/files/long.mdt") <(tail -c +513 "$work/files/out.mdt") ||
  fail "the output does not hold the source's records"
echo "PASS: converted a long file with the keyboard alone"

if grep -q " True$" "$work/events"; then
  fail "a window was marked urgent: $(cat "$work/events")"
fi
# From the progress dialog's appearing to the box's, the window never had
# the focus.
dialog_id=$(awk '$1 == "new" {n++; if (n == 2) print $2}' "$work/events")
box_id=$(awk '$1 == "new" {n++; if (n == 3) print $2}' "$work/events")
between=$(awk -v dialog="$dialog_id" -v box="$box_id" '
  $1 == "new" && $2 == dialog {on = 1}
  $1 == "new" && $2 == box {on = 0}
  on && $1 == "focus" {print $2}' "$work/events")
[[ "$between" != *"$main_id"* ]] ||
  fail "the window took the focus between the progress dialog and the box: $(cat "$work/events")"
[[ "$(windows_json)" == *'"urgent": false'* ]] || fail "the window wants attention"
echo "PASS: no window wants attention after the conversion"

# From 変換実行 to 終了.
as_session wtype -k Tab -k Return
wait_for '! kill -0 "$program_pid" 2>/dev/null' || fail "the program did not end after 終了"
status=0
wait "$program_pid" || status=$?
program_pid=
((status == 0)) || fail "exit code $status"
echo "PASS: ended with exit code 0"
