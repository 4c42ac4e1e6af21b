#!/usr/bin/env bash
# What a screen reader learns of the window program through the desktop's
# accessibility bus (AT-SPI): the program runs in a real X session with a
# window manager and a private session bus, and accessibility_test.py reads
# its tree and drives it. Skips (exit 77) only when the accessibility bus
# cannot be started here.
# Usage: accessibility_test.sh PATH/TO/slow_window_program
set -euo pipefail
program=$1
here=$(dirname "$0")

skip() {
  echo "SKIP: $*"
  exit 77
}

# A session bus of its own, outermost, so that the X session's programs
# find it; the accessibility bus is started on it when first asked for.
if [[ -z "${KORVANE_IN_SESSION_BUS:-}" ]]; then
  command -v dbus-run-session >/dev/null || skip "no dbus-run-session to start a session bus"
  [[ -x /usr/libexec/at-spi-bus-launcher ]] || skip "no accessibility bus launcher (at-spi2-core)"
  # The accessibility bus puts its socket there: one of its own, not shared
  # with another session of the same user.
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  status=0
  dbus-run-session -- env KORVANE_IN_SESSION_BUS=1 bash "$0" "$@" || status=$?
  exit "$status"
fi
source "$here/../real_window.sh"
start_qt_session "$0" "$@"

accessibility_bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress 2>&1) || skip "the accessibility bus did not start: $accessibility_bus"
dbus-send --bus="${accessibility_bus//[[:space:]]/}" --print-reply --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null 2>&1 ||
  skip "the accessibility bus at $accessibility_bus takes no connection"

# The program speaks to the accessibility bus without a screen reader
# having asked for it on the session bus first.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# pyatspi belongs to the system's Python.
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3

write_beta_and_expected
start_program 300 "$program"
"$python" "$here/accessibility_test.py" "$work" || fail "the accessibility tree is not as it should be"
expect_exit_code_0
echo "PASS: a screen reader finds every control named, the bar moving and the box's text"
