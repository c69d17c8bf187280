#!/usr/bin/env bash
# One headless WrapperHost session inside a virtual X server (run-wrapperhost.sh starts it): the
# application plays the file on the null audio device, recording it, until its window has shown for
# the given seconds; then a screenshot of the window is taken and the application is ended as a
# window manager's close would end it.
#
# Usage: wrapperhost-session.sh <WrapperHost> <audio file> <seconds> <recording> <screenshot> <log>
set -euo pipefail
app="$1" file="$2" seconds="$3" recording="$4" screenshot="$5" log="$6"

MOX3_AUDIO_OUTPUT="record:$recording" QT_QPA_PLATFORM=xcb "$app" "$file" >"$log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --onlyvisible --name '^WrapperHost$' 2>/dev/null | head -n 1 || true)"
  [[ -n "$window" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$window" ]]; then
  kill "$pid" 2>/dev/null || true
  wait "$pid" || true
  echo "run: the WrapperHost window did not appear; its log:" >&2
  cat "$log" >&2
  exit 1
fi
sleep "$seconds"
import -window "$window" "$screenshot"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if ((status != 0)); then
  echo "run: WrapperHost ended with status $status; its log:" >&2
  cat "$log" >&2
  exit 1
fi
