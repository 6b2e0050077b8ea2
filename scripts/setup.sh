#!/usr/bin/env bash
# Installs from Debian's packages whatever the build and the tests need and is missing,
# then the language server tests' npm packages, pinned by tests/lsp/package-lock.json.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config
  llvm-19-dev llvm-19-tools clang-19 lld-19 libclang-rt-19-dev
  libicu-dev libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libssl-dev zlib1g-dev
  curl tar gdb lldb-19 tmux valgrind python3
  wasi-libc libclang-rt-19-dev-wasm32 gcc-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # A Node.js build that bundles npm provides it and conflicts with Debian's npm package.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Устанавливаются пакеты: ${missing[*]}" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm's own node_modules/.package-lock.json leaves out the root entry, so it never equals the lock:
# keep a copy of the lock that was installed from (npm ci empties node_modules, the copy with it).
lsp_tests="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/lsp"
if ! cmp -s "$lsp_tests/package-lock.json" "$lsp_tests/node_modules/.installed-package-lock.json"; then
  (cd "$lsp_tests" && npm ci --no-audit --no-fund &&
     cp package-lock.json node_modules/.installed-package-lock.json)
fi

"$(dirname "${BASH_SOURCE[0]}")/check-toolchain.sh"
