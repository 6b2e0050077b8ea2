/* The C host of wasm_библиотека.код: it defines the ten wrappers with 64-bit sizes, no more. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Lends the library the C functions it needs under lirna_wasm_ names, then calls four of its
   functions and prints their results one per line. Arguments arrive as long long and are narrowed
   to size_t or long, which may be 32 bits wide. The allocation checks the range first, since
   4294967296 would otherwise shrink to 0 there; the other wrappers rely on sizes that fit. */
void* lirna_wasm_malloc(long long size) { return size < 0 || (unsigned long long)size > SIZE_MAX ? NULL : malloc((size_t)size); }
void* lirna_wasm_memcpy(void* to, const void* from, long long size) { return memcpy(to, from, (size_t)size); }
void* lirna_wasm_memmove(void* to, const void* from, long long size) { return memmove(to, from, (size_t)size); }
long long lirna_wasm_strlen(const char* text) { return (long long)strlen(text); }
/* strtoll keeps the full 64-bit range even where long has 32 bits. */
long long lirna_wasm_strtol(const char* text, char** end, int base) { return strtoll(text, end, base); }
int lirna_wasm_snprintf(char* buffer, long long size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    int length = vsnprintf(buffer, (size_t)size, format, values);
    va_end(values);
    return length;
}
int lirna_wasm_fseek(FILE* file, long long offset, int origin) { return fseek(file, (long)offset, origin); }
long long lirna_wasm_ftell(FILE* file) { return (long long)ftell(file); }
/* Counts whole items of the given size, not bytes, as fread does. */
long long lirna_wasm_fread(void* buffer, long long size, long long count, FILE* file) {
    return (long long)fread(buffer, (size_t)size, (size_t)count, file);
}
long long lirna_wasm_fwrite(const void* buffer, long long size, long long count, FILE* file) {
    return (long long)fwrite(buffer, (size_t)size, (size_t)count, file);
}

/* The label fixes the exact symbol name for the linker. */
extern long long сумма_квадратов(long long н) __asm__("сумма_квадратов");
extern long long сумма_значений(long long н) __asm__("сумма_значений");
extern long long длина_прочитанного(long long н) __asm__("длина_прочитанного");
extern long long часы_идут(void) __asm__("часы_идут");

int main(void) {
    printf("%lld\n", сумма_квадратов(100));
    /* Sends the first result out at once, so it is not lost in the buffer if a later call stops
       the program. */
    fflush(stdout);
    printf("%lld\n", сумма_значений(1000));
    printf("%lld\n", длина_прочитанного(5000));
    printf("%lld\n", часы_идут());
    return 0;
}
