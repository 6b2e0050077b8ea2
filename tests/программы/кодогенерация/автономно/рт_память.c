/* The print hooks and the entry point of рт.c, with the memory and text functions of the
   documented set: malloc, free, memcpy, memmove, memset, strlen, strcmp, strdup. No realloc. */
#include "рт.c"

typedef unsigned long size_t;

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
