// `лирна_lsp`: the language server over standard input and output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "общее/поток.h"
#include "соединение.h"
#include "цикл.h"

namespace {

int обслуживать() {
    // A closed output must become a write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    лирна::глаголы::Трасса трасса;
    if (std::getenv("ЛИРНА_СКЛОНЕНИЯ") != nullptr) {
        трасса = [](std::string_view строка) { std::fwrite(строка.data(), 1, строка.size(), stderr); };
    }
    лирна::lsp::Соединение соединение(STDIN_FILENO, STDOUT_FILENO);
    auto итог = лирна::lsp::обслужить(соединение, трасса);
    if (итог) итог = соединение.завершить();
    if (!итог) {
        // The transport threads may still run: end without joining or destroying them, once
        // the answers already handed over are written.
        соединение.дописать(std::chrono::seconds(1));
        std::fprintf(stderr, "Error: %s\n", итог.error().c_str());
        std::fflush(nullptr);
        _exit(1);
    }
    return 0;
}

}  // namespace

int main() {
    // The front end recurses as deep as the parser lets a document nest: on the large stack the
    // compiler's phases have, not on whatever the main thread was given.
    int код = 1;
    лирна::поток::ПотокФаз поток;
    if (поток.запустить([&] { код = обслуживать(); })) {
        поток.дождаться();
    } else {
        код = обслуживать();
    }
    return код;
}
