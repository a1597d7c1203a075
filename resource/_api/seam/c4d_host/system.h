/* System services: pausing the calling thread. */
#ifndef C4D_HOST_SYSTEM_H__
#define C4D_HOST_SYSTEM_H__

#include "c4d_host/base.h"

HOST_EXTERN_C_BEGIN

typedef struct HSystemTable {
    int32_t size;
    /* The calling thread pauses `ms` milliseconds; 0 gives up the rest of its time slice. [any-thread] */
    void (*sleep)(int32_t ms);
} HSystemTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_SYSTEM_H__ */
