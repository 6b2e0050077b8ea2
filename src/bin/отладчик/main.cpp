// `отладчик`.
#include <cstdio>

int main() {
    std::fputs("отладчик: программа ещё не входит в эту сборку\n", stderr);
    return 1;
}
