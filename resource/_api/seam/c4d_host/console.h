/* The console: lines a module shows the user. */
#ifndef C4D_HOST_CONSOLE_H__
#define C4D_HOST_CONSOLE_H__

#include "c4d_host/values.h"

HOST_EXTERN_C_BEGIN

typedef struct HConsoleTable {
    int32_t size;
    /* One line on the console. [any-thread] */
    void (*print)(const HString* line);
} HConsoleTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_CONSOLE_H__ */
