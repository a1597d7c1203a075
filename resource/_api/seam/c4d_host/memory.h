/* Memory: the only allocator a module uses. */
#ifndef C4D_HOST_MEMORY_H__
#define C4D_HOST_MEMORY_H__

#include "c4d_host/base.h"

HOST_EXTERN_C_BEGIN

typedef struct HMemoryTable {
    int32_t size;
    /* A zero-filled block of `size` bytes tagged with the caller's file and line, or null. [any-thread] */
    void* (*alloc)(size_t size, int32_t line, const char* file);
    /* Returns a block of alloc; null is ignored. [any-thread] */
    void (*free)(void* block);
} HMemoryTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_MEMORY_H__ */
