#!/usr/bin/env bash
# The two entry points for a newcomer:
#   ./project.sh run    set up, build and run the main program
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
    exec "build/$preset/tools/mox3-iids"
    ;;
  test)
    scripts/setup.sh "$preset"
    ctest --preset "$preset"
    ;;
  *)
    echo "usage: ./project.sh run|test [debug|release|asan|tsan]" >&2
    exit 2
    ;;
esac
