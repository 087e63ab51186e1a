#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang-14, AddressSanitizer and UBSan, coverage
# on our own code) and runs each one briefly:  scripts/fuzz.sh [SECONDS_PER_TARGET]
# Skips (exit 0, with a note) when clang-14 or its fuzzer runtime is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${QV_FUZZ_SECONDS:-20}}
build=build/fuzz

if ! command -v clang++-14 >/dev/null 2>&1; then
  echo "fuzz: clang++-14 is not installed; skipping the fuzz targets"
  exit 0
fi
# libFuzzer and the sanitizers must link against Debian's (GCC-built) Boost.JSON and libstdc++.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
cat >"$probe/probe.cpp" <<'CPP'
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
  boost::json::error_code ec;
  auto v = boost::json::parse(boost::json::string_view(reinterpret_cast<const char*>(d), n), ec);
  return ec ? 0 : static_cast<int>(boost::json::serialize(v).size() & 0);
}
CPP
if ! clang++-14 -std=c++20 -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -lboost_json -o "$probe/probe" \
     >"$probe/log" 2>&1; then
  echo "fuzz: clang-14 with -fsanitize=fuzzer cannot link against Boost.JSON here; skipping:"
  sed 's/^/  /' "$probe/log" | head -20
  exit 0
fi

cmake --preset fuzz -DQV_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
mapfile -t targets < <(grep -v '^\s*$' "$build/fuzz/fuzz_targets.txt" || true)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
failed=0
for t in "${targets[@]}"; do
  what=${t#fuzz_}
  corpus="$build/fuzz/corpus/$what"
  mkdir -p "$corpus" "$build/fuzz/artifacts/$what"
  seeds=()
  if [ -d "fuzz/corpus/$what" ]; then seeds=("fuzz/corpus/$what"); fi
  # fuzz/<what>.options: more libFuzzer flags for one target, one a line (e.g. a larger -max_len
  # than the 4,096 bytes libFuzzer picks for a corpus of small seeds).
  options=()
  if [ -f "fuzz/$what.options" ]; then mapfile -t options < <(grep -Ev '^\s*(#|$)' "fuzz/$what.options"); fi
  echo "== $t: ${seconds}s =="
  if ! cmake --build "$build" --target "$t" -j "$(nproc)" >"$build/fuzz/$t.build.log" 2>&1; then
    echo "fuzz: $t does not build (log: $build/fuzz/$t.build.log)"
    grep -E 'error|undefined reference' "$build/fuzz/$t.build.log" | head -20
    failed=1
    continue
  fi
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" \
       -artifact_prefix="$build/fuzz/artifacts/$what/" "$corpus" "${seeds[@]}" >"$build/fuzz/$t.log" 2>&1; then
    echo "fuzz: $t FAILED (log: $build/fuzz/$t.log, inputs: $build/fuzz/artifacts/$what/)"
    tail -40 "$build/fuzz/$t.log"
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/fuzz/$t.log" | tail -2 || true
  fi
done
exit $failed
