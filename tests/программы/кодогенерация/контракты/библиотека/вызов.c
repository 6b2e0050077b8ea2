/* Calls a Лирна library from C: its globals have their initial values before main runs. */
#include <stdio.h>

extern long long площадь_текущей(void) __asm__("площадь_текущей");
extern void сменить(long long радиус) __asm__("сменить");

int main(void) {
    long long до = площадь_текущей();
    сменить(5);
    long long после = площадь_текущей();
    printf("C: %lld %lld\n", до, после);
    return 0;
}
