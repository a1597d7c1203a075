/* Resources: the strings and descriptions that ship beside a module. */
#ifndef C4D_HOST_RESOURCES_H__
#define C4D_HOST_RESOURCES_H__

#include "c4d_host/values.h"

HOST_EXTERN_C_BEGIN

typedef struct HResource HResource;

typedef struct HResourceTable {
    int32_t size;
    /* The resources below directory `dir`, or null when there are none. [main-thread] */
    HResource* (*load)(const HFilename* dir);
    /* Releases a handle of load. [main-thread] */
    void (*release)(HResource* res);
    /* Writes string `id` into `out`; false (and `out` empty) when missing. [any-thread] */
    HBool (*load_string)(HResource* res, int32_t id, HString* out);
} HResourceTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_RESOURCES_H__ */
