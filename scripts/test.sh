#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the sanitizer builds.
# Installs what it needs first; starts its own daemons, keyring and X server inside the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== build (default) =="
scripts/test-stage.sh build default
echo "== tests (default) =="
scripts/test-stage.sh test default

if [ "${QV_SKIP_SANITIZERS:-0}" != "1" ]; then
  echo "== build (address + undefined sanitizers) =="
  scripts/test-stage.sh build asan
  echo "== tests (address + undefined sanitizers) =="
  scripts/test-stage.sh test asan

  echo "== build (thread sanitizer) =="
  scripts/test-stage.sh build tsan
  echo "== tests (thread sanitizer: the concurrency tests) =="
  scripts/test-stage.sh test tsan
fi

if [ -x scripts/fuzz.sh ] && [ "${QV_SKIP_FUZZ:-0}" != "1" ]; then
  echo "== fuzz (short runs) =="
  scripts/fuzz.sh
fi
echo "all tests passed"
