#!/usr/bin/env bash
# One stage of the test run:  scripts/test-stage.sh build|test default|asan|tsan
#   build: configures and builds that preset;  test: runs that stage's tests in it.
# scripts/test.sh runs the stages in turn; scripts/repeat-tests.sh repeats the test step.
set -euo pipefail
cd "$(dirname "$0")/.."
step=$1 preset=$2
jobs=${QV_JOBS:-$(nproc)}

case $step in
  build)
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ;;
  test)
    case $preset in
      default) ctest --preset default -j "$jobs" ;;
      asan) ASAN_OPTIONS=detect_leaks=0 ctest --preset asan -j "$jobs" -L 'unit|daemon|fake|keychain|screen' ;;
      tsan)
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
          ctest --preset tsan -j "$jobs" -R 'concurrency'
        ;;
      *) echo "unknown preset: $preset" >&2; exit 2 ;;
    esac
    ;;
  *) echo "usage: $0 build|test default|asan|tsan" >&2; exit 2 ;;
esac
