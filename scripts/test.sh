#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the sanitizer builds.
# Installs what it needs first; starts its own daemons, keyring and X server inside the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
scripts/install-deps.sh

echo "== build (default) =="
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
echo "== tests (default) =="
ctest --preset default -j "$jobs"

if [ "${QV_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== build (address + undefined sanitizers) =="
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  echo "== tests (address + undefined sanitizers) =="
  ASAN_OPTIONS=detect_leaks=0 ctest --preset asan -j "$jobs" -L 'unit|daemon|fake|keychain|screen'

  echo "== build (thread sanitizer) =="
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  echo "== tests (thread sanitizer: the concurrency tests) =="
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" ctest --preset tsan -j "$jobs" -R 'concurrency'
fi

if [ -x scripts/fuzz.sh ] && [ "${QV_SKIP_FUZZ:-0}" != "1" ]; then
  echo "== fuzz (short runs) =="
  scripts/fuzz.sh
fi
echo "all tests passed"
