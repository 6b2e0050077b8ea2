#!/usr/bin/env bash
# Sets up, builds and compiles and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRNA_TESTS=OFF -DLIRNA_BENCH=OFF >/dev/null
cmake --build build -j "$LIRNA_JOBS"
# The compiler checks the program through semantic analysis; it does not build programs yet and
# says so with exit code 1, which is this script's expected end for now.
status=0
build/bin/запустить examples/привет.код || status=$?
[ "$status" -le 1 ] || exit "$status"
