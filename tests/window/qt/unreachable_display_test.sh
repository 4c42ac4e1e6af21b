#!/usr/bin/env bash
# Started where no window can be shown (no display at all, one that is named
# but cannot be reached, or no Qt plugin for it), the window program says so
# in one line and ends normally, instead of Qt's abort with advice to
# reinstall it. A missing plugin is named with the package that brings it.
# A file argument that names no file is said as well.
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

# environment | the program's argument | what the message must say
cases=(
  "-u DISPLAY -u WAYLAND_DISPLAY||no display to show the window on"
  "-u WAYLAND_DISPLAY DISPLAY=:$free_display||cannot show the window on DISPLAY=:$free_display"
  "-u WAYLAND_DISPLAY DISPLAY=no-such-display||cannot show the window on DISPLAY=no-such-display"
  "-u DISPLAY WAYLAND_DISPLAY=gone-$free_display||cannot show the window on WAYLAND_DISPLAY=gone-$free_display"
  "-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland-gone||the Qt platform plugin \"wayland-gone\" is not installed (install the package qt6-wayland)"
  "-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=gone||the Qt platform plugin \"gone\" is not installed"
  "-u DISPLAY -u WAYLAND_DISPLAY|$work/missing.mdt|\"$work/missing.mdt\" is not an existing file; the name boxes stay empty"
)

failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r environment argument expected <<<"$case"
  # shellcheck disable=SC2086  # the environment column is split into env's arguments
  timeout 30 env -u QT_QPA_PLATFORM $environment \
    "$program" ${argument:+"$argument"} >"$work/out" 2>"$work/err" </dev/null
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
