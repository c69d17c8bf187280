#!/usr/bin/env bash
# Starts WrapperHost from its packaged bundle with an audio file (the demo loop the build makes,
# unless another is given) playing through the example effect.
#
# With a display (DISPLAY set) the window opens and plays until it is closed. Without one, as on a
# fresh server, it runs for a few seconds under a private virtual X server on the null audio
# device, recording what it plays, then writes a screenshot of its window, prints where the
# screenshot and the recording are and the recording's levels, and ends with status 0.
#
# Usage: scripts/run-wrapperhost.sh <preset> [audio file]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-debug}"
build="${ORVANNE_BUILD_DIR:-$here/build/$preset}" # another build tree, for the tests
app="$build/bundles/WrapperHost.app/Contents/x86_64-linux/WrapperHost"
file="${2:-$build/demo/demo.wav}"
seconds="${WRAPPERHOST_HEADLESS_SECONDS:-6}"

if [[ ! -x "$app" ]]; then
  echo "run: $app was not built" >&2
  exit 1
fi
if [[ ! -f "$file" ]]; then
  echo "run: no audio file at $file" >&2
  exit 1
fi

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$app" "$file"
fi

out="$build/run"
mkdir -p "$out"
recording="$out/recording.wav"
screenshot="$out/screenshot.png"
log="$out/wrapperhost.log"
rm -f "$recording" "$screenshot"
echo "run: no display; WrapperHost plays $(basename "$file") for $seconds s under a virtual X server on the null audio device"

# The session runs inside the virtual server (a script of its own: xvfb-run passes no shell functions).
xvfb-run -a -s "-screen 0 1280x800x24" "$here/scripts/wrapperhost-session.sh" "$app" "$file" "$seconds" \
  "$recording" "$screenshot" "$log"

echo "run: screenshot of the window: $screenshot"
echo "run: recording of the output: $recording"
"$build/tools/audio-levels" "$recording"
echo "run: WrapperHost's log: $log"
