#!/usr/bin/env bash
# Sets up, builds, then compiles and runs the example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/env.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRNA_TESTS=OFF -DLIRNA_BENCH=OFF >/dev/null
cmake --build build -j "$LIRNA_JOBS"
# The compiler writes the program beside the folder it runs in: a scratch folder keeps the tree clean.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
src="$PWD/examples/привет.код"
cd "$out"
"$OLDPWD/build/bin/запустить" "$src"
