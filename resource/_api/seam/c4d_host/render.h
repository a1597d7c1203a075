/* Rendering: render_document, the per-thread contexts (VolumeData) of a running render and
 * tracing through them, the records shaders and video posts are handed, and video-post nodes. */
#ifndef C4D_HOST_RENDER_H__
#define C4D_HOST_RENDER_H__

#include "c4d_host/bitmaps.h"
#include "c4d_host/nodes.h"
#include "c4d_host/threads.h"

HOST_EXTERN_C_BEGIN

/* results */
#define RENDERRESULT_OK 0
#define RENDERRESULT_OUTOFMEMORY 1
#define RENDERRESULT_ASSETMISSING 2 /* ours: a document or setting the render needs is missing */
#define RENDERRESULT_USERBREAK 6

/* video-post phases, in nesting order */
#define VIDEOPOSTCALL_FRAMESEQUENCE 1
#define VIDEOPOSTCALL_FRAME 2
#define VIDEOPOSTCALL_SUBFRAME 3
#define VIDEOPOSTCALL_RENDER 4
#define VIDEOPOSTCALL_INNER 5

/* ray bits of a VolumeData */
#define RAYBIT_REFLECTION 0x1   /* ours */
#define RAYBIT_TRANSPARENCY 0x2 /* ours */
#define RAYBIT_GI 0x400

/* RenderDocument flags */
#define RENDERFLAGS_EXTERNAL 1
#define RENDERFLAGS_NODOCUMENTCLONE 2

/* render settings */
#define RDATA_XRES 5008
#define RDATA_YRES 5009
#define RDATA_FRAMESEQUENCE 5016
#define RDATA_FRAMEFROM 5017
#define RDATA_FRAMETO 5018
#define RDATA_SAVEIMAGE 5076
#define RDATA_FRAMESEQUENCE_MANUAL 0
/* ours */
#define RDATA_THREADS 5900 /* worker threads, 0 = one per core */
#define RDATA_SAMPLES 5901 /* samples per pixel, per axis squared is not implied */
#define RDATA_GLOBALILLUMINATION 5902
#define RDATA_BACKGROUND 5903 /* colour of rays that hit nothing */
#define RDATA_AMBIENT 5904    /* ambient light colour */
#define RDATA_SAVEPATH 5905   /* where an image is written when RDATA_SAVEIMAGE is on */

typedef struct HRender HRender;
typedef struct HVolumeData HVolumeData;

typedef struct HRay {
    HVector p;         /* origin */
    HVector v;         /* direction, not necessarily normalised */
    double ior;        /* index of refraction of the medium the ray runs in */
    HVector pp[3];     /* neighbour-ray origins */
    HVector vv[3];     /* neighbour-ray directions */
    HVector transport; /* colour carried along the ray */
} HRay;

/* Identifies a hit; all members zero means "no previous hit". */
typedef struct HRayHitID {
    int32_t object;   /* object index + 1 */
    int32_t polygon;  /* primitive index + 1 */
    int32_t backface; /* 1 when the back side was hit */
    int32_t pad;
} HRayHitID;

typedef struct HSurfaceIntersection {
    HRayHitID id; /* what was hit; zero when nothing */
    double dist;  /* distance along the ray in units of its direction's length */
    HVector p;    /* hit point */
    HVector n;    /* geometric normal, facing the ray */
    HVector f;    /* shading normal */
    HVector uvw;  /* texture coordinates */
} HSurfaceIntersection;

/* One shading sample, handed to a shader's output. */
typedef struct HChannelData {
    HVector p;       /* texture position (u, v, w) */
    HVector n;       /* surface normal */
    HVector d;       /* texture-space delta, zero when unknown */
    double t;        /* time in seconds */
    int32_t texflag; /* ours: 0 */
    int32_t pad;
    HVolumeData* vd; /* the context the caller traces through; null outside a render's workers */
} HChannelData;

/* Handed to a shader's init_render. */
typedef struct HInitRenderStruct {
    HTime time;           /* time of the render */
    HNode* doc;           /* the document rendered */
    int32_t thread_count; /* worker threads of the render */
    int32_t pad;
    HVolumeData* vd; /* null: shaders are prepared outside the workers */
} HInitRenderStruct;

/* Handed to a video post's execute at every phase. */
typedef struct HVideoPostStruct {
    int32_t vp;      /* VIDEOPOSTCALL_* */
    HBool open;      /* true when the phase opens */
    HRender* render; /* the running render */
    HNode* doc;      /* the document rendered */
    HTime time;      /* time of the frame */
    int32_t error;   /* the render's result so far, at a closing call */
    int32_t pad;
} HVideoPostStruct;

/* Render progress: the fraction done, 0 to 1. [render-controller] */
typedef void (*HProgressHook)(void* priv, double fraction);

typedef struct HRenderTable {
    int32_t size;
    /* Renders `doc` with settings `rdata` into `bmp`; RENDERRESULT_*. Returns when the render
     * ends; `thread` (may be null) is watched for a break. With RENDERFLAGS_EXTERNAL |
     * RENDERFLAGS_NODOCUMENTCLONE it works on doc itself, else on a copy. [main-thread | own-thread] */
    int32_t (*render_document)(HNode* doc, const HContainer* rdata, HProgressHook progress, void* priv, HBitmap* bmp,
                               int32_t flags, HThread* thread);
    /* The context of worker `index` of a running render, null past the last; the contexts exist
     * from before INNER opens until after it closes. [any-thread] */
    HVolumeData* (*get_initial_volume_data)(HRender* render, int32_t index);
    /* The index of the worker the context belongs to. [any-thread] */
    int32_t (*get_current_cpu)(const HVolumeData* vd);
    /* The context's ray bits (RAYBIT_*). [any-thread] */
    int32_t (*get_raybits)(const HVolumeData* vd);
    /* The colour seen along `ray`, with global illumination when the context's render has it.
     * [any-thread, one per VolumeData] */
    void (*trace_color)(HVolumeData* vd, HRay* ray, double maxdist, const HRayHitID* last, HSurfaceIntersection* si,
                        HVector* out);
    /* The colour seen along `ray` with direct light only. [any-thread, one per VolumeData] */
    void (*trace_color_direct)(HVolumeData* vd, HRay* ray, double maxdist, int32_t depth, int32_t raybits,
                               const HRayHitID* last, HRay* prev, HSurfaceIntersection* si, HVector* out);
} HRenderTable;

typedef struct HVideoPostTable {
    int32_t size;
    /* A new video-post node of plug-in `id`, owned by the caller until inserted, or null. [setup-thread] */
    HNode* (*alloc)(int32_t id);
    /* Inserts vp into the render settings after `pred` (first when null); the settings own it. [setup-thread] */
    void (*insert)(HNode* renderdata, HNode* vp, HNode* pred);
} HVideoPostTable;

HOST_STATIC_ASSERT(offsetof(HRay, v) == 24 && offsetof(HRay, ior) == 48 && offsetof(HRay, pp) == 56 &&
                       offsetof(HRay, vv) == 128 && offsetof(HRay, transport) == 200 && sizeof(HRay) == 224,
                   "HRay layout");
HOST_STATIC_ASSERT(sizeof(HRayHitID) == 16, "HRayHitID layout");
HOST_STATIC_ASSERT(offsetof(HSurfaceIntersection, dist) == 16 && sizeof(HSurfaceIntersection) == 120,
                   "HSurfaceIntersection layout");
HOST_STATIC_ASSERT(offsetof(HChannelData, t) == 72 && offsetof(HChannelData, vd) == 88, "HChannelData layout");
HOST_STATIC_ASSERT(offsetof(HVideoPostStruct, render) == 8, "HVideoPostStruct layout");

HOST_EXTERN_C_END

#endif /* C4D_HOST_RENDER_H__ */
