// The end of a build, once the module exists: the IR text, the verifier, the object file, then the
// library note, the bare-machine note, or linking and the run of the program.
#pragma once

#include <ostream>

#include "codegen/codegen.h"
#include "main/выход.h"
#include "main/запись_ir.h"
#include "main/командная_строка.h"
#include "main/конвейер.h"

namespace лирна::драйвер {

// Returns the exit code of the build, the built program's own when it ran. The IR text comes from
// `запись` when there is one, else from the module, before the verifier sees it; the module is
// taken over once its object code is emitted.
int завершить_сборку(codegen::Модуль& модуль, const ПараметрыКоманднойСтроки& параметры, const ОсноваВывода& основа,
                     const Окружение& окружение, std::ostream& вывод, std::ostream& ошибки,
                     ЗаписьIr* запись = nullptr);

}  // namespace лирна::драйвер
