/* Containers: the parameters of a node, mapped by 32-bit id. */
#ifndef C4D_HOST_CONTAINERS_H__
#define C4D_HOST_CONTAINERS_H__

#include "c4d_host/values.h"

HOST_EXTERN_C_BEGIN

typedef struct HContainer HContainer;

/* Getters answer `def` when the id is absent or of another type (a Bool is a long of 0 or 1; a
 * long read as Real converts). */
typedef struct HContainerTable {
    int32_t size;
    /* A new empty container, or null. [any-thread] */
    HContainer* (*alloc)(void);
    /* Frees a container of alloc; null is ignored. [any-thread] */
    void (*free)(HContainer* bc);
    /* dst := src. [any-thread] */
    void (*copy)(HContainer* dst, const HContainer* src);
    /* The Real at id, or def. [any-thread] */
    double (*get_real)(const HContainer* bc, int32_t id, double def);
    /* The Bool at id, or def. [any-thread] */
    HBool (*get_bool)(const HContainer* bc, int32_t id, HBool def);
    /* The long at id, or def. [any-thread] */
    int32_t (*get_long)(const HContainer* bc, int32_t id, int32_t def);
    /* *out := the time at id, or *def (0/1 when def is null). [any-thread] */
    void (*get_time)(const HContainer* bc, int32_t id, const HTime* def, HTime* out);
    /* *out := the vector at id, or *def (zero when def is null). [any-thread] */
    void (*get_vector)(const HContainer* bc, int32_t id, const HVector* def, HVector* out);
    /* out := the stored file name; unchanged when there is none (the caller puts the default in). [any-thread] */
    void (*get_filename)(const HContainer* bc, int32_t id, HFilename* out);
    /* out := the stored value, DA_NIL when absent. [any-thread] */
    void (*get_data)(const HContainer* bc, int32_t id, HGeData* out);
    /* id := a Real; every setter replaces what id held. [any-thread] */
    void (*set_real)(HContainer* bc, int32_t id, double v);
    /* id := a Bool. [any-thread] */
    void (*set_bool)(HContainer* bc, int32_t id, HBool v);
    /* id := a long. [any-thread] */
    void (*set_long)(HContainer* bc, int32_t id, int32_t v);
    /* id := a time; a denominator of 0 is refused. [any-thread] */
    void (*set_time)(HContainer* bc, int32_t id, const HTime* v);
    /* id := a vector. [any-thread] */
    void (*set_vector)(HContainer* bc, int32_t id, const HVector* v);
    /* id := a file name. [any-thread] */
    void (*set_filename)(HContainer* bc, int32_t id, const HFilename* v);
    /* id := a copy of the value. [any-thread] */
    void (*set_data)(HContainer* bc, int32_t id, const HGeData* v);
    /* Whether id is present. [any-thread] */
    HBool (*has)(const HContainer* bc, int32_t id);
    /* Removes id; false when it was absent. [any-thread] */
    HBool (*remove)(HContainer* bc, int32_t id);
} HContainerTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_CONTAINERS_H__ */
