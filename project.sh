#!/usr/bin/env bash
# The two entry points for a newcomer:
#   ./project.sh run    set up, build and run the command-line host mox3-host inside the packaged
#                       container bundle (words after the preset are its options)
#   ./project.sh test   set up, build and run the whole test suite
# A third argument picks the build preset (debug, release, asan, tsan); the default is debug.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
action="${1:-}"
preset="${2:-debug}"
case "$action" in
  run)
    scripts/setup.sh "$preset"
    host="build/$preset/bundles/mox3-host.app/Contents/x86_64-linux/mox3-host"
    if [[ ! -x "$host" ]]; then
      echo "run: $host was not built (the packaged example plug-in is missing)" >&2
      exit 1
    fi
    shift $(( $# < 2 ? $# : 2 ))
    exec "$host" "$@"
    ;;
  test)
    scripts/setup.sh "$preset"
    ctest --preset "$preset"
    ;;
  *)
    echo "usage: ./project.sh run|test [debug|release|asan|tsan] [mox3-host options]" >&2
    exit 2
    ;;
esac
