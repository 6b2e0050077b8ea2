/* A runtime of the tests' own for a program without an operating system that grows lists: the
   memory and text functions the documented set names, the print hooks and the entry point, over
   the write and exit system calls of x86-64 Linux. No realloc. */
typedef unsigned long size_t;
extern int main(int argc, char** argv);

static long system_call(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

/* A bump heap: every block keeps its size before it, free forgets the block. */
static _Alignas(16) unsigned char heap[1 << 20];
static size_t used;

void* malloc(size_t size) {
    size_t start = (used + 15) & ~(size_t)15;
    if (start + 16 + size > sizeof heap) return 0;
    *(size_t*)(heap + start) = size;
    used = start + 16 + size;
    return heap + start + 16;
}

void free(void* block) { (void)block; }

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* t = to;
    const unsigned char* f = from;
    while (n--) *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    unsigned char* t = to;
    const unsigned char* f = from;
    if (t < f) {
        while (n--) *t++ = *f++;
    } else {
        while (n--) t[n] = f[n];
    }
    return to;
}

void* memset(void* to, int value, size_t n) {
    unsigned char* t = to;
    while (n--) *t++ = (unsigned char)value;
    return to;
}

size_t strlen(const char* text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return (unsigned char)*a - (unsigned char)*b;
}

char* strdup(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = malloc(n);
    if (copy) memcpy(copy, text, n);
    return copy;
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
    system_call(1, 1, (long)text, (long)strlen(text));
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
