// The tests' registry: tests/серверы/реестр.py on 127.0.0.1, from its start to the end of a test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "общее/процесс.h"

namespace лирна::тесты {

inline const std::string СЕРВЕРЫ = std::string(LIRNA_TESTS_DIR) + "/серверы";

// The server over `корень`, from its start to the end of the test; LIRNA_REGISTRY points to it.
class Сервер {
public:
    explicit Сервер(const std::filesystem::path& корень) {
        int труба[2];
        if (pipe(труба) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(труба[1], 1);
            close(труба[0]);
            execlp("python3", "python3", (СЕРВЕРЫ + "/реестр.py").c_str(), корень.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(труба[1]);
        std::string строка;
        char с;
        while (read(труба[0], &с, 1) == 1 && с != '\n') строка += с;
        close(труба[0]);
        адрес_ = "http://127.0.0.1:" + строка;
        setenv("LIRNA_REGISTRY", адрес_.c_str(), 1);
    }
    ~Сервер() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("LIRNA_REGISTRY");
    }
    int запросов() const {
        auto итог = процесс::выполнить({.аргументы = {"curl", "-sS", "--url", адрес_ + "/__запросы"},
                                        .вывод = процесс::Поток::Перехватить});
        return итог ? std::atoi(итог->вывод.c_str()) : -1;
    }
    const std::string& адрес() const { return адрес_; }

private:
    pid_t pid_ = -1;
    std::string адрес_;
};

}  // namespace лирна::тесты
