# Sourced by the other scripts: LLVM 19's tools come first on PATH, since the distribution's
# unversioned clang, llvm-config and dsymutil are older.
export PATH="$(llvm-config-19 --bindir):$PATH"
export LIRNA_JOBS="${LIRNA_JOBS:-$(nproc)}"
