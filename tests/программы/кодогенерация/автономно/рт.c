/* A runtime of the tests' own for a program without an operating system: the entry point and the
   print hooks, over the write and exit system calls of x86-64 Linux. */
extern int main(int argc, char** argv);

static long system_call(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

static unsigned long length(const char* text) {
    unsigned long n = 0;
    while (text[n]) n++;
    return n;
}

static void number(long long value, char* buffer, long long size) {
    char digits[24];
    int n = 0;
    unsigned long long rest = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[n++] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest);
    long long i = 0;
    if (value < 0 && i < size - 1) buffer[i++] = '-';
    while (n && i < size - 1) buffer[i++] = digits[--n];
    buffer[i] = 0;
}

void lirna_вывод_текста(const char* text) {
    system_call(1, 1, (long)text, (long)length(text));
    system_call(1, 1, (long)"\n", 1);
}

void lirna_вывод_целого(long long value) {
    char buffer[24];
    number(value, buffer, sizeof buffer);
    lirna_вывод_текста(buffer);
}

void lirna_вывод_дробного(double value) { lirna_вывод_целого((long long)value); }
void lirna_целое_в_буфер(char* buffer, long long size, long long value) { number(value, buffer, size); }
void lirna_дробное_в_буфер(char* buffer, long long size, double value) { number((long long)value, buffer, size); }

void _start(void) {
    int code = main(0, 0);
    system_call(60, code, 0, 0);
    for (;;) {
    }
}
