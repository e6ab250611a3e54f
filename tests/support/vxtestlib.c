/* Functions that test programs call through EXFUNC. */
#include <stdio.h>
#include <string.h>

int vx_add(int a, int b) { return a + b; }

int vx_sub3(int a, int b, int c) { return a - b - c; }

int vx_length(const char* text) { return (int)strlen(text); }

/* Returns "<prefix>:<value>" in a buffer that lives until the next call. */
const char* vx_label(const char* prefix, int value)
{
    static char buffer[256];
    snprintf(buffer, sizeof buffer, "%s:%d", prefix, value);
    return buffer;
}

const char* vx_null(void) { return 0; }

static int counter;
void vx_bump(void) { ++counter; }
int vx_counter(void) { return counter; }

#include <unistd.h>

/* The process's current folder, so programs can check where they run. */
const char* vx_cwd(void)
{
    static char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == 0)
        return "";
    return buffer;
}

/* Recurses until the stack runs out, for the stack-overflow report. */
static int (*volatile recurse)(int);
static int vx_recurse_step(int depth)
{
    volatile char frame[512];
    frame[0] = (char)depth;
    return recurse(depth + 1) + frame[0];
}
int vx_recurse(int depth)
{
    recurse = vx_recurse_step;
    return recurse(depth);
}

/* Divides by its argument: zero is an integer divide error. */
int vx_divide(int by) { return 1000 / by; }
