#!/usr/bin/env bash
# Sets up, builds under AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, then
# fuzzes the lexer, the parser and the whole compiler. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRNA_SANITIZE=ON -DLIRNA_WERROR=ON >/dev/null
cmake --build build-san -j "$LIRNA_JOBS"
ctest --test-dir build-san -j "$LIRNA_JOBS" --output-on-failure --timeout 300

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
  -DCMAKE_CXX_COMPILER=clang++-19 -DLIRNA_SANITIZE=ON -DLIRNA_FUZZ=ON -DLIRNA_TESTS=OFF -DLIRNA_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$LIRNA_JOBS" --target lirna_lexer_fuzz lirna_parser_fuzz lirna_pipeline_fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for target in lexer parser pipeline; do
  mkdir -p "$corpus/$target"
  find tests/программы examples -name '*.код' -exec cp {} "$corpus/$target/" \;
  seconds="${LIRNA_FUZZ_SECONDS:-45}"
  [ "$target" = pipeline ] && seconds="${LIRNA_PIPELINE_FUZZ_SECONDS:-60}"
  echo "Фаззинг: $target"
  build-fuzz/fuzz/lirna_${target}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 "$corpus/$target" 2>&1 | tail -n 6
done
echo "Все проверки пройдены."
