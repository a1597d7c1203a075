/* Bitmaps: the pictures a render writes into. */
#ifndef C4D_HOST_BITMAPS_H__
#define C4D_HOST_BITMAPS_H__

#include "c4d_host/base.h"

HOST_EXTERN_C_BEGIN

#define IMAGERESULT_OK 1
#define IMAGERESULT_OUTOFMEMORY 0 /* ours */
#define INITBITMAPFLAGS_NONE 0

typedef struct HBitmap HBitmap;

typedef struct HBitmapTable {
    int32_t size;
    /* A new empty bitmap, or null. [any-thread] */
    HBitmap* (*alloc)(void);
    /* Frees a bitmap of alloc; null is ignored. [any-thread] */
    void (*free)(HBitmap* bmp);
    /* Sizes the bitmap; IMAGERESULT_*. [any-thread] */
    int32_t (*init)(HBitmap* bmp, int32_t width, int32_t height, int32_t depth, int32_t flags);
    /* The width in pixels, 0 before init. [any-thread] */
    int32_t (*get_width)(const HBitmap* bmp);
    /* The height in pixels, 0 before init. [any-thread] */
    int32_t (*get_height)(const HBitmap* bmp);
    /* The pixel's 8-bit colour in r, g, b. [any-thread] */
    void (*get_pixel)(const HBitmap* bmp, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b);
} HBitmapTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_BITMAPS_H__ */
