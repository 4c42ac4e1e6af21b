#!/usr/bin/env bash
# Started where no window can be shown (no display at all, or one that is
# named but cannot be reached), the window program says so in one line and
# ends normally, instead of Qt's abort with advice to reinstall it.
# Usage: unreachable_display_test.sh WINDOW_PROGRAM
set -uo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A display number no X server on this machine uses.
free_display=4000
while [[ -e /tmp/.X11-unix/X$free_display || -e /tmp/.X$free_display-lock ]]; do
  ((free_display++))
done

# environment | what the message must say
cases=(
  "-u DISPLAY -u WAYLAND_DISPLAY|no display to show the window on"
  "-u WAYLAND_DISPLAY DISPLAY=:$free_display|cannot show the window on DISPLAY=:$free_display"
  "-u WAYLAND_DISPLAY DISPLAY=no-such-display|cannot show the window on DISPLAY=no-such-display"
  "-u DISPLAY WAYLAND_DISPLAY=gone-$free_display|cannot show the window on WAYLAND_DISPLAY=gone-$free_display"
)

failures=0
for case in "${cases[@]}"; do
  environment=${case%%|*}
  expected=${case#*|}
  # shellcheck disable=SC2086  # the environment column is split into env's arguments
  timeout 30 env -u QT_QPA_PLATFORM $environment \
    "$program" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  message=$(cat "$work/err")
  if ((status != 0)) || [[ $message != *"$expected"* ]] || [[ $message == *Reinstall* ]]; then
    echo "FAIL ($environment): exit status $status, expected 0 and '$expected'; it said:" >&2
    echo "$message" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "PASS: each unreachable display is named, and the program ends normally"
((failures == 0))
