#!/bin/bash
# The window driven by keys on a bare X server (Xvfb, no window manager), as a user without a
# desktop would meet it:
#   1. started with a picture, it converts it;
#   2. "Convert again" is clicked;
#   3. a stray "s" is typed, which changes nothing on the screen;
#   4. Ctrl+O opens the load dialog, and Escape closes it;
#   5. Ctrl+Q quits, and the settings file it writes holds no -1.
# Usage: tools/keyboard-path.sh [BUILD_DIR [SHOTS_DIR]]   (default build; the window dumps are
# kept only in a SHOTS_DIR given)
# Needs Xvfb (xvfb), xdotool and xwd (x11-apps); PNG copies of the window dumps need ImageMagick.
# Exit status: 0 when every step passed, 1 when one failed, 77 when a tool is missing.
set -u

build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
picture=$here/samples/coffee.png
for tool in Xvfb xdotool xwd; do
  if ! command -v "$tool" >/dev/null; then
    echo "keyboard-path: $tool is missing (apt-get install xvfb xdotool x11-apps)" >&2
    exit 77
  fi
done
if [ ! -x "$build/tavrix" ]; then
  echo "keyboard-path: $build/tavrix is not built" >&2
  exit 77
fi
work=$(mktemp -d /tmp/tavrix-keyboard-path.XXXXXX)
shots=${2:-$work/shots}
mkdir -p "$shots"
export XDG_CONFIG_HOME=$work/config
settings=$XDG_CONFIG_HOME/tavrix/tavrix.conf

passed=0 failed=0
step() {  # step NAME CONDITION...: runs the condition, counts and reports it
  local name=$1
  shift
  if "$@"; then
    echo "PASS   $name"
    passed=$((passed + 1))
  else
    echo "FAIL   $name"
    failed=$((failed + 1))
  fi
}

xvfb_pid='' app_pid=''
finish() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# Xvfb names the display it found free.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

"$build/tavrix" "$picture" >"$work/tavrix.log" 2>&1 &
app_pid=$!

# The caption's status, and waiting for one.
title() { xdotool getwindowname "$window" 2>/dev/null | sed 's/^tavrix v[0-9.]* - //'; }
wait_for_title() {  # wait_for_title TEXT SECONDS
  for _ in $(seq $(($2 * 10))); do [ "$(title)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
# A dump of the window's pixels (xwd) and, where ImageMagick is there, a PNG of it.
dump() {
  xwd -silent -id "$window" >"$shots/$1.xwd"
  command -v convert >/dev/null && convert "xwd:$shots/$1.xwd" "$shots/$1.png"
}
dialog_open() { xdotool search --name '^Load picture$' >/dev/null 2>&1; }
no_dialog() { for _ in $(seq 50); do dialog_open || return 0; sleep 0.1; done; return 1; }
wait_dialog() { for _ in $(seq 100); do dialog_open && return 0; sleep 0.1; done; return 1; }

window=$(timeout 30 xdotool search --sync --name '^tavrix v' | head -n1)
step "the window is up, started with $picture" test -n "$window"
if [ -z "$window" ]; then  # nothing further can be driven; the log says why
  cat "$work/tavrix.log" >&2
  exit 1
fi
step "it converts the picture" wait_for_title Ready 60
dump 1-started

# "Convert again" is at (4, 60) in the 88-pixel panel at the bottom, 98x24.
height=$(xwininfo -id "$window" | awk '/Height:/ { print $2 }')
xdotool mousemove --window "$window" 53 $((height - 88 + 72)) click 1
# Away from the button, whose tooltip would otherwise show up in the next dumps.
xdotool mousemove --window "$window" 320 100
converted_again() {
  # The conversion takes a moment: any caption but "Ready" first, or a very quick one.
  for _ in $(seq 20); do [ "$(title)" != Ready ] && break; sleep 0.05; done
  wait_for_title Ready 60
}
step "\"Convert again\" clicked converts again" converted_again
sleep 0.3
dump 2-converted-again

xdotool key s
sleep 0.5
dump 3-after-s
step "a stray \"s\" changes nothing on the screen" cmp -s "$shots/2-converted-again.xwd" "$shots/3-after-s.xwd"

xdotool key ctrl+o
step "Ctrl+O opens the load dialog" wait_dialog
sleep 0.5
xwd -silent -root >"$shots/4-load-dialog.xwd"
command -v convert >/dev/null && convert "xwd:$shots/4-load-dialog.xwd" "$shots/4-load-dialog.png"
xdotool key Escape
step "Escape closes it" no_dialog

xdotool key ctrl+q
quit() {
  local start=$SECONDS
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && return 1
  wait "$app_pid"
  local status=$?
  app_pid=''
  echo "       (gone after about $((SECONDS - start)) s, exit status $status)"
  return $status
}
step "Ctrl+Q quits (exit status 0)" quit
no_minus_one() { [ -s "$settings" ] && ! grep -q '=-1$' "$settings"; }
step "the settings file it writes holds no -1" no_minus_one
echo "--- $settings"
cat "$settings" 2>/dev/null
[ -n "${2:-}" ] && echo "--- window dumps in $shots"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
