// Every download goes through curl, started with its address as the last argument behind "--url"
// and limited to HTTP and HTTPS: an address can neither read as an option nor switch the scheme.
#pragma once

#include <string>
#include <vector>

#include "общее/процесс.h"

namespace лирна::сеть {

// {"curl", параметры…, "--proto", "=http,https", "--url", адрес}, output captured.
процесс::Запуск запуск_curl(std::vector<std::string> параметры, const std::string& адрес);

}  // namespace лирна::сеть
