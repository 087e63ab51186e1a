#!/usr/bin/env bash
# Hunts flaky tests: builds the given stages once, then runs their tests N times in a row.
#   scripts/repeat-tests.sh [N] [STAGE...]      (default: 30 runs of asan and tsan)
# Each run's output goes to build/repeat/RUN-STAGE.log; a failing run is reported and kept, and
# the loop goes on, so one pass shows every test that ever fails. Exits 1 if any run failed.
# Not part of the normal CI run.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-30}
shift || true
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)
out=build/repeat
mkdir -p "$out"

for stage in "${stages[@]}"; do
  scripts/test-stage.sh build "$stage" >"$out/build-$stage.log" 2>&1 || {
    echo "build of $stage failed: $out/build-$stage.log"
    exit 2
  }
done

failed=0
start=$(date +%s)
for ((run = 1; run <= runs; run++)); do
  for stage in "${stages[@]}"; do
    log="$out/$run-$stage.log"
    t0=$(date +%s)
    if scripts/test-stage.sh test "$stage" >"$log" 2>&1; then
      echo "run $run $stage: passed ($(($(date +%s) - t0)) s)"
      rm -f "$log"
    else
      failed=$((failed + 1))
      echo "run $run $stage: FAILED ($(($(date +%s) - t0)) s), see $log:"
      grep -E '^\s*[0-9]+ - |\(Failed\)|\[  FAILED  \]' "$log" | sort -u | sed 's/^/    /'
    fi
  done
done
echo "$runs runs of ${stages[*]}: $failed failed stage runs, $(($(date +%s) - start)) s in all"
[ "$failed" -eq 0 ]
