#include "main/сборка.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

#include "main/линковка.h"
#include "общее/процесс.h"

namespace лирна::драйвер {

namespace {

// The program runs in the compiler's place: its streams, folder and environment, no arguments.
int запустить_программу(const std::string& команда, std::ostream& вывод, std::ostream& ошибки) {
    // The child writes straight to the descriptors: whatever we buffered must be out before it.
    вывод.flush();
    ошибки.flush();
    std::cout.flush();
    std::cerr.flush();
    auto итог = процесс::выполнить(процесс::Запуск{.аргументы = {команда}});
    if (!итог) {
        ошибки << "Не удалось запустить '" << команда << "': " << итог.error() << "\n";
        return 1;
    }
    if (итог->сигнал) {
        ошибки << "Программа '" << команда << "' завершена сигналом " << *итог->сигнал << " (см. man 7 signal)\n";
        return 128 + *итог->сигнал;
    }
    return итог->код;
}

}  // namespace

int завершить_сборку(codegen::Модуль& модуль, const ПараметрыКоманднойСтроки& параметры, const ОсноваВывода& основа,
                     const Окружение& окружение, std::ostream& вывод, std::ostream& ошибки, ЗаписьIr* запись) {
    const std::string база = основа.основа.string();
    const std::string путь_ir = база + ".ll";
    const std::string путь_объекта = база + ".o";

    auto предупредить = [&](const std::expected<void, std::string>& итог) {
        if (!итог) ошибки << "Предупреждение: не удалось записать " << путь_ir << ": " << итог.error() << "\n";
    };
    // Written before anything can fail, so a broken module can still be read; by a writer of its
    // own, the file is complete before anything after it is reported.
    if (запись) {
        запись->разрешить();
    } else {
        предупредить(codegen::записать_ir(модуль, путь_ir));
    }
    if (auto итог = codegen::проверить_модуль(модуль); !итог) {
        if (запись) предупредить(запись->дождаться());
        ошибки << "Ошибка кодогенерации: " << итог.error().сообщение << "\n";
        return 1;
    }
    auto объект = codegen::записать_объектный_файл(модуль, путь_объекта, параметры.целевая_платформа,
                                                   окружение.аргументы_процесса);
    if (запись) предупредить(запись->дождаться());
    // Nothing reads the module past its object code: it is released while the linker runs.
    std::jthread освобождение([отпустить = std::move(модуль)] {});
    if (!объект) {
        ошибки << "Ошибка компиляции в машинный код: " << объект.error().сообщение << "\n";
        return 1;
    }

    if (параметры.библиотека) {
        вывод << "Готово: " << путь_объекта << " (объектный файл библиотеки)\n"
              << "Эту библиотеку пока нужно линковать вручную в другой проект — настоящая система пакетов ещё не "
                 "реализована.\n";
        return 0;
    }
    const auto& аргументы = окружение.аргументы_процесса;
    if (!параметры.автономно && std::find(аргументы.begin(), аргументы.end(), "--без-ос") != аргументы.end()) {
        вывод << "Готово: " << путь_объекта
              << " (объектный файл без операционной системы; слинкуйте его со стартовым кодом платы)\n";
        return 0;
    }
    if (auto итог = слинковать_исполняемый_файл(путь_объекта, база, параметры.линковать, параметры.автономно,
                                                параметры.целевая_платформа, параметры.системная_папка_андроид,
                                                параметры.библиотека_андроид, параметры.отладка, аргументы, ошибки);
        !итог) {
        ошибки << итог.error() << "\n";
        return 1;
    }
    const std::string команда = основа.основа.is_absolute() ? база : "./" + база;
    if (параметры.только_собрать) {
        вывод << "Готово: " << команда << "\n";
        return 0;
    }
    return запустить_программу(команда, вывод, ошибки);
}

}  // namespace лирна::драйвер
