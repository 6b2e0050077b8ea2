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
# What the fuzzers find stays here after the run: the inputs that failed and each target's log.
findings=build-fuzz/находки
rm -rf "$findings"
limit=10
fail() {
  tail -n 30 "$1"
  echo "Фаззинг $target не прошёл; журнал: $1; сохранённые входы:"
  find "$findings/$target" -type f -print
  exit 1
}
for target in lexer parser pipeline; do
  fuzzer=build-fuzz/fuzz/lirna_${target}_fuzz
  mkdir -p "$corpus/$target" "$findings/$target"
  # Each seed is named by its path, so none overwrites another; the programs of 64 KB and more,
  # and those with arrays of ten thousand elements and more, exist to test size, which the
  # end-to-end cases do.
  while IFS= read -r -d '' seed; do
    grep -qE '\[[0-9]{5,}\]' "$seed" && continue
    cp "$seed" "$corpus/$target/${seed//\//__}"
  done < <(find tests/программы examples -name '*.код' -size -64k -print0)
  # Every seed once alone, timed, so that the slowest is known and stays far from the limit.
  echo "Фаззинг: $target, посевы по одному"
  "$fuzzer" -timeout=$limit -rss_limit_mb=4096 -artifact_prefix="$findings/$target/" "$corpus/$target"/* \
    >"$findings/$target-посевы.log" 2>&1 || fail "$findings/$target-посевы.log"
  sed -n "s/^Executed \(.*\) in \([0-9]*\) ms$/\2 $target \1/p" "$findings/$target-посевы.log" >>"$findings/посевы.txt"
  seconds="${LIRNA_FUZZ_SECONDS:-45}"
  [ "$target" = pipeline ] && seconds="${LIRNA_PIPELINE_FUZZ_SECONDS:-60}"
  echo "Фаззинг: $target"
  "$fuzzer" -max_total_time="$seconds" -timeout=$limit -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/$target/" "$corpus/$target" >"$findings/$target.log" 2>&1 || fail "$findings/$target.log"
  tail -n 6 "$findings/$target.log"
done
slowest=$(sort -n "$findings/посевы.txt" | tail -n 1)
read -r ms target seed <<<"$slowest"
echo "Самый медленный посев: $target, ${seed##*/} — $ms мс (предел $((limit * 1000)) мс)"
echo "Все проверки пройдены."
