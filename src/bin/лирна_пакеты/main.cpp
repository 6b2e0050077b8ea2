// `лирна_пакеты`.
#include <cstdio>

int main() {
    std::fputs("лирна_пакеты: программа ещё не входит в эту сборку\n", stderr);
    return 1;
}
