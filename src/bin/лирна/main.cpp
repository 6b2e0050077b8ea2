// `лирна`.
#include <cstdio>

int main() {
    std::fputs("лирна: программа ещё не входит в эту сборку\n", stderr);
    return 1;
}
