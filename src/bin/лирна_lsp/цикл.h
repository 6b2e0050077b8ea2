// The handshake, the document store and the routing of every message, on the main thread.
#pragma once

#include <expected>
#include <string>

#include "глаголы/глаголы.h"
#include "соединение.h"

namespace лирна::lsp {

// Until shutdown and exit, or the end of input; an error ends the server.
std::expected<void, std::string> обслужить(Соединение& соединение, const глаголы::Трасса& трасса);

}  // namespace лирна::lsp
