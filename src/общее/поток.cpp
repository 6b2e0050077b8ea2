/*
 * Runs one closure at a time on a pthread with a 256 MiB stack, kept in the object while the
 * thread uses it.
 */
#include "общее/поток.h"

#include <cstddef>

namespace лирна::поток {

namespace {

void* выполнить(void* данные) {
    (*static_cast<std::function<void()>*>(данные))();
    return nullptr;
}

}  // namespace

bool ПотокФаз::запустить(std::function<void()> работа) {
    // The earlier thread works through a pointer to работа_, so it must end before the field is
    // overwritten.
    дождаться();
    работа_ = std::move(работа);
    pthread_attr_t свойства;
    if (pthread_attr_init(&свойства) != 0) return false;
    запущен_ = pthread_attr_setstacksize(&свойства, std::size_t{256} << 20) == 0 &&
               pthread_create(&поток_, &свойства, выполнить, &работа_) == 0;
    pthread_attr_destroy(&свойства);
    return запущен_;
}

void ПотокФаз::дождаться() {
    if (!запущен_) return;
    pthread_join(поток_, nullptr);
    запущен_ = false;
}

}  // namespace лирна::поток
