// Message templates of the grammar, written with "{}" placeholders as the messages are quoted.
#pragma once

#include "общее/шаблон.h"

namespace лирна::parser {

using шаблон::заполнить;

}  // namespace лирна::parser
