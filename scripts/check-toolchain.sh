#!/usr/bin/env bash
# A short real use of every outside tool the build, the examples and the tests rely on, so that a
# missing install step fails here, naming the tool and its Debian package, and not later as a test.
# LLVM's own tools are taken from LLVM 19's bin folder when it is there, as the compiler takes them.
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {  # tool, package, what happened
  echo "Проверка инструментов: $1 не работает ($3). Установите пакет Debian: $2" >&2
  exit 1
}
have() {  # tool, package
  command -v "$1" >/dev/null 2>&1 || fail "$1" "$2" "не найден в PATH"
}
why() {  # the line of a tool's output that says what went wrong
  grep -m 1 -iE "error|cannot|not found|undefined|unknown" log || tail -n 1 log
}
llvm_tool() {  # the file the compiler starts for an LLVM tool
  if [ -n "$llvm_bin" ] && [ -x "$llvm_bin/$1" ]; then echo "$llvm_bin/$1"; else echo "$1"; fi
}

have llvm-config-19 llvm-19-dev
llvm_bin=$(llvm-config-19 --bindir 2>/dev/null) || fail llvm-config-19 llvm-19-dev "не назвал свою папку"
clang=$(llvm_tool clang)
wasm_ld=$(llvm_tool wasm-ld)
have "$clang" clang-19
have "$wasm_ld" lld-19

cat >привет.c <<'EOF'
#include <stdio.h>
int main(void) { puts("привет"); return 0; }
EOF

# aarch64: the cross compiler, its C library, and the emulator that runs the result.
have aarch64-linux-gnu-gcc gcc-aarch64-linux-gnu
have qemu-aarch64 qemu-user
aarch64-linux-gnu-gcc привет.c -o привет-aarch64 >log 2>&1 ||
  fail aarch64-linux-gnu-gcc libc6-dev-arm64-cross "программа не собралась: $(why)"
[ "$(qemu-aarch64 -L /usr/aarch64-linux-gnu ./привет-aarch64 2>log)" = привет ] ||
  fail qemu-aarch64 qemu-user "программа для aarch64 не запустилась: $(why)"

# WebAssembly: clang for wasm32-wasi, wasi-libc, the builtins, wasm-ld, run under Node's WASI.
have node nodejs
sysroot=/usr/lib/wasm32-wasi
[ -f "$sysroot/libc.a" ] || fail wasi-libc wasi-libc "нет $sysroot/libc.a"
"$clang" --target=wasm32-wasi -isystem /usr/include/wasm32-wasi -c привет.c -o привет.o >log 2>&1 ||
  fail "$clang" clang-19 "не собрал программу для wasm32-wasi: $(why)"
builtins="$("$clang" --print-resource-dir)/lib/wasi"
[ -f "$builtins/libclang_rt.builtins-wasm32.a" ] ||
  fail "$clang" libclang-rt-19-dev-wasm32 "нет $builtins/libclang_rt.builtins-wasm32.a"
"$wasm_ld" -o привет.wasm "$sysroot/crt1.o" привет.o -L"$sysroot" -lc -L"$builtins" -lclang_rt.builtins-wasm32 >log 2>&1 ||
  fail "$wasm_ld" lld-19 "не слинковал программу для wasm32-wasi: $(why)"
cat >wasi.mjs <<'EOF'
import { WASI } from 'node:wasi';
import { readFile } from 'node:fs/promises';
const wasi = new WASI({ version: 'preview1', args: [], env: {}, returnOnExit: true });
// wasiImport, not getImportObject: Debian 12's Node.js 18 has only the former.
const instance = await WebAssembly.instantiate(await WebAssembly.compile(await readFile('привет.wasm')),
                                               { wasi_snapshot_preview1: wasi.wasiImport });
process.exit(wasi.start(instance));
EOF
[ "$(node --no-warnings wasi.mjs 2>log)" = привет ] || fail node nodejs "не запустил программу WASI: $(why)"

# libFuzzer, for the fuzz targets.
cat >цель.c <<'EOF'
#include <stddef.h>
#include <stdint.h>
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { (void)data; (void)size; return 0; }
EOF
"$clang" -fsanitize=fuzzer цель.c -o цель >log 2>&1 ||
  fail "$clang -fsanitize=fuzzer" libclang-rt-19-dev "не слинковал цель фаззинга: $(why)"

# The rest only has to start.
for tool in "gdb gdb --version" "lldb-19 lldb-19 --version" "valgrind valgrind --version" \
  "FileCheck-19 llvm-19-tools --version" "tmux tmux -V" "git git --version" "curl curl --version" \
  "node nodejs --version"; do
  read -r name package flag <<<"$tool"
  have "$name" "$package"
  "$name" "$flag" >log 2>&1 || fail "$name" "$package" "не запустился: $(why)"
done
echo "Проверка инструментов: всё на месте."
