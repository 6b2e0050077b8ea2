// `лирна_lsp`.
#include <cstdio>

int main() {
    std::fputs("лирна_lsp: программа ещё не входит в эту сборку\n", stderr);
    return 1;
}
