// Writes the benchmarks' generated program to standard output, so it can be run through the compiler.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "программа.h"

int main(int argc, char** argv) {
    const std::uint64_t строк = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
    std::cout << лирна::bench::программа(строк);
}
