// The compiler's driver: the command line and the order of the phases.
#pragma once

namespace лирна::драйвер {

// Runs the compiler over the process arguments and returns the exit code.
int запустить(int argc, char** argv);

}  // namespace лирна::драйвер
