// `запустить`.
#include "main/драйвер.h"

int main(int argc, char** argv) { return лирна::драйвер::запустить(argc, argv); }
