#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config
  llvm-19-dev llvm-19-tools clang-19 lld-19 libclang-rt-19-dev
  libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev zlib1g-dev
  curl tar gdb valgrind python3
  wasi-libc libclang-rt-19-dev-wasm32 gcc-aarch64-linux-gnu qemu-user nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Устанавливаются пакеты: ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
