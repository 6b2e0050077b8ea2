// `запустить`.
#include <malloc.h>
#include <pthread.h>

#include <cstdio>

#include "codegen/codegen.h"
#include "main/драйвер.h"

namespace {

struct Запуск {
    int argc;
    char** argv;
    int код = 1;
};

void* выполнить(void* данные) {
    auto* з = static_cast<Запуск*>(данные);
    з->код = лирна::драйвер::запустить(з->argc, з->argv);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    лирна::codegen::перехватывать_сбои_llvm();
    // One run builds and drops large trees phase after phase: memory handed back to the system
    // would only be faulted in again by the next phase.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The phases recurse over the tree down to the parser's nesting limit; a thread with a large
    // stack (reserved, touched only as deep as a program goes) keeps that far from the edge.
    Запуск з{argc, argv};
    pthread_attr_t свойства;
    pthread_t поток;
    if (pthread_attr_init(&свойства) == 0 && pthread_attr_setstacksize(&свойства, std::size_t{256} << 20) == 0 &&
        pthread_create(&поток, &свойства, выполнить, &з) == 0) {
        pthread_join(поток, nullptr);
    } else {
        выполнить(&з);
    }
    return з.код;
}
