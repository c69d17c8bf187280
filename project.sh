#!/usr/bin/env bash
# The two entry points for a newcomer:
#   ./project.sh run    set up, build and start WrapperHost, playing the demo loop the build makes
#                       (or the audio file given after the preset) through the example plug-in; without
#                       a display it plays a few seconds under a virtual X server and reports a
#                       screenshot and a recording
#   ./project.sh test   set up, build and run the whole test suite
# The word after run or test picks the build preset (debug, release, asan, tsan); the default is debug.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
action="${1:-}"
preset="${2:-debug}"
case "$action" in
  run)
    scripts/setup.sh "$preset"
    shift $(( $# < 2 ? $# : 2 ))
    exec scripts/run-wrapperhost.sh "$preset" "$@"
    ;;
  test)
    scripts/setup.sh "$preset"
    ctest --preset "$preset"
    ;;
  *)
    echo "usage: ./project.sh run|test [debug|release|asan|tsan] [audio file]" >&2
    exit 2
    ;;
esac
