/* The module's DLL entry point on Windows, in place of the mingw C runtime's start-up code.
 *
 * The runtime's DLL start-up keeps its exit-routine table in calloc/realloc'd memory and so
 * makes the module import allocation functions; the module must take every byte from its host.
 * All the module needs of a start-up is this: run the static constructors when it is attached,
 * and the routines they registered with atexit (static destructors) when it is detached. */
#include <windows.h>

typedef void (*Routine)(void);

/* Bracketed by ld's PE script: a -1 head, the entries, a null tail. */
extern Routine __CTOR_LIST__[];
extern Routine __DTOR_LIST__[];

/* Room for far more static objects with destructors than the module has; a full table
 * refuses as the C library's atexit would. */
#define EXIT_ROUTINES_MAX 64
static Routine exit_routines[EXIT_ROUTINES_MAX];
static int exit_routine_count;

int atexit(Routine routine) {
    if (exit_routine_count == EXIT_ROUTINES_MAX) return -1;
    exit_routines[exit_routine_count++] = routine;
    return 0;
}

static void RunConstructors(void) {
    size_t count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    /* Last to first, as the runtime does. */
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

static void RunDestructors(void) {
    while (exit_routine_count > 0) exit_routines[--exit_routine_count]();
    for (size_t i = 1; __DTOR_LIST__[i]; ++i) __DTOR_LIST__[i]();
}

BOOL WINAPI VornDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        RunConstructors();
    else if (reason == DLL_PROCESS_DETACH)
        RunDestructors();
    return TRUE;
}
