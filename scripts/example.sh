#!/usr/bin/env bash
# Sets up, builds and compiles and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRNA_TESTS=OFF -DLIRNA_BENCH=OFF >/dev/null
cmake --build build -j "$LIRNA_JOBS"
build/bin/запустить examples/привет.код
