/* The host interface: everything that crosses between a host and a plug-in module.
 *
 * Plain C so that any compiler on either side agrees on it. The host hands the module one
 * HostTable at load; the module fetches a family's service table from it and calls a slot with
 * the host object as first argument. The host calls the module only through c4d_main and the
 * entry-point tables of the registration records.
 *
 * Rules:
 *  - Handles (HString*, HNode*, ...) are opaque host objects. The host checks every handle it
 *    receives and reports a bad one by the slot's name instead of failing.
 *  - Booleans cross as int32 (HBool), never as C++ bool.
 *  - Whatever a slot's thread tag, while one call changes an object (a value, container, node,
 *    document or bitmap) no other call uses that object.
 *
 * Threads. Every slot and entry point names, in one tag, the threads it may be called on:
 *   [any-thread]          any thread, several at once.
 *   [main-thread]         the host's main thread, the one that loads modules and calls
 *                         c4d_main, while it is not inside a render of its own.
 *   [setup-thread]        a thread that prepares or ends a render: the [main-thread], or a
 *                         [render-controller] while it sets its render up or takes it down
 *                         (copies the document, init_render, free_render, frees the copy),
 *                         never during a video-post call or while its workers run.
 *   [render-controller]   the thread that called render_document, until it returns: it runs
 *                         the video-post phases and watches the workers.
 *   [render-worker]       a worker thread of a render, tracing through its own VolumeData.
 *   [own-thread]          the thread that runs a module thread's main: a new thread for
 *                         THREADMODE_ASYNC, the caller of start for THREADMODE_SYNCHRONOUS.
 * and these combinations:
 *   [main-thread | own-thread]        either of the two, outside any render.
 *   [any-thread, one per VolumeData]  any thread, but one at a time through a given VolumeData
 *                                     (a captured one too); the host counts a second as an
 *                                     overlap.
 *   [any-thread, not its own]         any thread but the one running that thread's main.
 *
 * Versions and sizes. HOST_API_VERSION is the revision this header describes.
 *  - The module: at C4DPL_INIT_SYS it refuses a HostTable whose api_version is below the
 *    revision it was built against (answer C4DPL_ERROR_VERSION). From then on it uses the
 *    family tables without checking their sizes: a host of that revision or newer has every
 *    slot it knows. A table it finds at run time instead, a library's such as
 *    HDescriptionLibrary, it checks with HOST_TABLE_HAS before using a slot.
 *  - The host: register_plugin refuses an api_version (the module's build revision) below its
 *    own, a record whose size is not exactly that of the record it knows, and entry tables (the
 *    HNodeEntries inside them too) shorter than its own; a null entry slot gets the host's
 *    default. A thread's HThreadEntries must cover main; test_dbreak and get_name are used only
 *    where the size covers them.
 *  - Growth: a table grows only by appending slots at its end; no slot is ever moved, removed
 *    or retyped. Every service, entry and library table begins with its size in bytes, so that
 *    a short one is seen. The HostTable begins with api_version instead: it gains families only
 *    at its end and only with a new revision. Registration records carry no size of their own;
 *    it travels beside them, and a record changes only with a new revision.
 */
#ifndef C4D_HOST_H__
#define C4D_HOST_H__

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_API_VERSION 13000 /* the revision this header describes */

typedef int32_t HBool;

/* ---- constants ------------------------------------------------------------------------ */

/* c4d_main actions */
#define C4DPL_INIT_SYS 1
#define C4DPL_START 2
#define C4DPL_END 3
#define C4DPL_VERSION 4
#define C4DPL_MESSAGE 6
#define C4DPL_INIT_VERSION 5 /* answer to C4DPL_VERSION */
#define C4DPL_ERROR_VERSION -3
#define C4DPL_ERROR -1

/* plug-in messages */
#define C4DMSG_PRIORITY 0      /* ours: a ping; answered true */
#define C4DPL_INIT_RESOURCES 1 /* load the module resources */

/* plug-in types */
#define PLUGINTYPE_SHADER 1
#define PLUGINTYPE_VIDEOPOST 8
#define PLUGINTYPE_LIBRARY 17

/* registration info flags */
#define PLUGINFLAG_HIDE 0x20000000

/* host libraries */
#define LIBRARY_DESCRIPTION 1000467

/* shader render information */
#define SHADERINFO_BUMP_SUPPORT 0x10
#define SHADERINFO_ALPHA_SUPPORT 0x20

/* results */
#define INITRENDERRESULT_OK 0
#define INITRENDERRESULT_OUTOFMEMORY (-100) /* ours */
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

/* LoadDocument filters */
#define SCENEFILTER_OBJECTS 1
#define SCENEFILTER_MATERIALS 2

/* ExecutePasses build flags */
#define BUILDFLAGS_EXTERNALRENDERER 4

/* RenderDocument flags */
#define RENDERFLAGS_EXTERNAL 1
#define RENDERFLAGS_NODOCUMENTCLONE 2

/* threads (values ours) */
#define THREADMODE_SYNCHRONOUS 0
#define THREADMODE_ASYNC 1
#define THREADPRIORITY_NORMAL 0
#define THREADPRIORITY_ABOVE 1000
#define THREADPRIORITY_BELOW 1001
#define THREADPRIORITY_LOWEST 1002

/* bitmaps */
#define IMAGERESULT_OK 1
#define IMAGERESULT_OUTOFMEMORY 0 /* ours */
#define INITBITMAPFLAGS_NONE 0

/* GeData types (values ours) */
#define DA_NIL 0
#define DA_LONG 15
#define DA_REAL 19
#define DA_TIME 22
#define DA_VECTOR 23
#define DA_STRING 130
#define DA_FILENAME 131

/* description data types, as used in DescID levels and descriptions */
#define DTYPE_NONE 0
#define DTYPE_BOOL 400006001 /* ours */
#define DTYPE_LONG 15
#define DTYPE_REAL 19
#define DTYPE_TIME 22
#define DTYPE_VECTOR 23
#define DTYPE_STRING 130
#define DTYPE_FILENAME 131

/* parameter flags */
#define DESCFLAGS_GET_0 0
#define DESCFLAGS_SET_0 0

/* document parameters */
#define DOCUMENT_TIME 1000

/* camera parameters */
#define CAMERA_ZOOM 1008
#define CAMERAOBJECT_FILM_OFFSET_X 1118
#define CAMERAOBJECT_FILM_OFFSET_Y 1119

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

/* ---- value records -------------------------------------------------------------------- */

typedef struct HVector {
    double x, y, z;
} HVector;

typedef struct HMatrix {
    HVector off; /* position */
    HVector v1;  /* x axis: right */
    HVector v2;  /* y axis: up */
    HVector v3;  /* z axis: view direction */
} HMatrix;

/* Rational time; a denominator of 0 never leaves the host. */
typedef struct HTime {
    double num, den;
} HTime;

typedef struct HDescLevel {
    int32_t id, dtype, creator;
} HDescLevel;
typedef struct HDescID {
    int32_t depth;
    HDescLevel level[3];
} HDescID;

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

/* ---- handles ------------------------------------------------------------------------- */

typedef struct HString HString;
typedef struct HFilename HFilename;
typedef struct HGeData HGeData;
typedef struct HContainer HContainer;
typedef struct HNode HNode; /* documents, objects, shaders, render data, video posts, views */
typedef struct HResource HResource;
typedef struct HPlugin HPlugin;
typedef struct HRender HRender;
typedef struct HVolumeData HVolumeData;
typedef struct HBitmap HBitmap;
typedef struct HThread HThread;

/* ---- records handed to plug-in operations ---------------------------------------------- */

typedef struct HChannelData {
    HVector p;       /* texture position (u, v, w) */
    HVector n;       /* surface normal */
    HVector d;       /* texture-space delta, zero when unknown */
    double t;        /* time in seconds */
    int32_t texflag; /* ours: 0 */
    int32_t pad;
    HVolumeData* vd; /* the context the caller traces through; null outside a render's workers */
} HChannelData;

typedef struct HInitRenderStruct {
    HTime time;           /* time of the render */
    HNode* doc;           /* the document rendered */
    int32_t thread_count; /* worker threads of the render */
    int32_t pad;
    HVolumeData* vd; /* null: shaders are prepared outside the workers */
} HInitRenderStruct;

typedef struct HVideoPostStruct {
    int32_t vp;      /* VIDEOPOSTCALL_* */
    HBool open;      /* true when the phase opens */
    HRender* render; /* the running render */
    HNode* doc;      /* the document rendered */
    HTime time;      /* time of the frame */
    int32_t error;   /* the render's result so far, at a closing call */
    int32_t pad;
} HVideoPostStruct;

/* ---- plug-in entry points ------------------------------------------------------------- */

/* Every NodeData plug-in. `data` is what the registered allocator returned. */
typedef struct HNodeEntries {
    int32_t size;
    /* Destroys the instance and returns its memory; the node goes with it. [setup-thread] */
    void (*free)(void* data);
    /* A new node: write its default parameters. [setup-thread] */
    HBool (*init)(void* data, HNode* node);
    /* A message to the node; the answer is the plug-in's. [any-thread] */
    HBool (*message)(void* data, HNode* node, int32_t type, void* msg);
    /* Whether the parameter is shown enabled. [main-thread] */
    HBool (*get_d_enabling)(void* data, HNode* node, const HDescID* id, const HGeData* value, int32_t flags,
                            const HContainer* itemdesc);
} HNodeEntries;

typedef struct HShaderEntries {
    int32_t size;
    HNodeEntries node;
    /* SHADERINFO_* flags. [any-thread] */
    int32_t (*get_render_info)(void* data, HNode* shader);
    /* Before the first sample of a render; INITRENDERRESULT_*. free_render follows, whatever
     * the answer. [setup-thread] */
    int32_t (*init_render)(void* data, HNode* shader, const HInitRenderStruct* irs);
    /* After the last sample of a render that was prepared, before any new init_render. [setup-thread] */
    void (*free_render)(void* data, HNode* shader);
    /* The colour of one sample into *out; cd->vd is the context the caller traces through, null
     * when the sample comes from outside a render's workers. [any-thread, one per VolumeData] */
    void (*output)(void* data, HNode* shader, const HChannelData* cd, HVector* out);
} HShaderEntries;

typedef struct HVideoPostEntries {
    int32_t size;
    HNodeEntries node;
    /* One phase of a render opens or closes; RENDERRESULT_*, where anything but OK becomes the
     * render's result and ends it. [render-controller] */
    int32_t (*execute)(void* data, HNode* vp, HVideoPostStruct* vps);
    /* After a line of the picture; renderhost never calls it. [render-worker] */
    void (*execute_line)(void* data, HNode* vp, void* pixelpost);
    /* After a pixel of the picture; renderhost never calls it. [render-worker] */
    void (*execute_pixel)(void* data, HNode* vp, void* pixelpost, int32_t x, int32_t subx, int32_t suby);
} HVideoPostEntries;

typedef struct HThreadEntries {
    int32_t size;
    /* The thread's body; the thread runs until it returns. [own-thread] */
    void (*main)(void* user);
    /* An extra break condition of the plug-in. [any-thread] */
    HBool (*test_dbreak)(void* user);
    /* The thread's name, alive as long as the thread; asked once, by start. [any-thread] */
    const char* (*get_name)(void* user);
} HThreadEntries;

/* Registration records, handed to register_plugin with their size. */
typedef struct HShaderPlugin {
    int32_t info;             /* PLUGINFLAG_* */
    int32_t disk_level;       /* version of the stored node data */
    void* (*allocator)(void); /* a new instance, or null. [setup-thread] */
    const HShaderEntries* entries;
} HShaderPlugin;

typedef struct HVideoPostPlugin {
    int32_t info;
    int32_t disk_level;
    void* (*allocator)(void); /* a new instance, or null. [setup-thread] */
    const HVideoPostEntries* entries;
    int32_t priority; /* order among video posts */
    int32_t pad;
} HVideoPostPlugin;

/* The description library (LIBRARY_DESCRIPTION, PLUGINTYPE_LIBRARY). */
typedef struct HDescriptionLibrary {
    int32_t size;
    int32_t pad;
    /* Binds description `name` of resource `res` to plug-in `id`; false when it is missing. [main-thread] */
    HBool (*register_description)(int32_t id, const HString* name, HResource* res);
} HDescriptionLibrary;

/* ---- service tables ------------------------------------------------------------------- */

typedef struct HMemoryTable {
    int32_t size;
    /* A zero-filled block of `size` bytes tagged with the caller's file and line, or null. [any-thread] */
    void* (*alloc)(size_t size, int32_t line, const char* file);
    /* Returns a block of alloc; null is ignored. [any-thread] */
    void (*free)(void* block);
} HMemoryTable;

typedef struct HConsoleTable {
    int32_t size;
    /* One line on the console. [any-thread] */
    void (*print)(const HString* line);
} HConsoleTable;

typedef struct HSystemTable {
    int32_t size;
    /* The calling thread pauses `ms` milliseconds; 0 gives up the rest of its time slice. [any-thread] */
    void (*sleep)(int32_t ms);
} HSystemTable;

typedef struct HPluginTable {
    int32_t size;
    /* Registers a plug-in of the module whose c4d_main is running; true on success. The record
     * is copied. [main-thread] */
    HBool (*register_plugin)(int32_t api_version, int32_t type, int32_t id, const HString* name, const void* record,
                             int32_t record_size);
    /* The plug-in of this id and type, or null. [any-thread] */
    HPlugin* (*find)(int32_t id, int32_t type);
    /* A library plug-in's function table (it begins with its size), or null. [any-thread] */
    const void* (*library_table)(HPlugin* plugin);
} HPluginTable;

typedef struct HResourceTable {
    int32_t size;
    /* The resources below directory `dir`, or null when there are none. [main-thread] */
    HResource* (*load)(const HFilename* dir);
    /* Releases a handle of load. [main-thread] */
    void (*release)(HResource* res);
    /* Writes string `id` into `out`; false (and `out` empty) when missing. [any-thread] */
    HBool (*load_string)(HResource* res, int32_t id, HString* out);
} HResourceTable;

typedef struct HStringTable {
    int32_t size;
    /* A new empty string, or null. [any-thread] */
    HString* (*alloc)(void);
    /* Frees a string of alloc; null is ignored. [any-thread] */
    void (*free)(HString* s);
    /* dst := src. [any-thread] */
    void (*copy)(HString* dst, const HString* src);
    /* s := the UTF-8 text, `len` bytes. [any-thread] */
    void (*set_utf8)(HString* s, const char* text, int32_t len);
    /* The UTF-8 text, alive until s changes; the length in *len. [any-thread] */
    const char* (*get_utf8)(const HString* s, int32_t* len);
    /* Whether a == b. [any-thread] */
    HBool (*equal)(const HString* a, const HString* b);
} HStringTable;

typedef struct HFilenameTable {
    int32_t size;
    /* A new empty file name, or null. [any-thread] */
    HFilename* (*alloc)(void);
    /* Frees a file name of alloc; null is ignored. [any-thread] */
    void (*free)(HFilename* f);
    /* dst := src. [any-thread] */
    void (*copy)(HFilename* dst, const HFilename* src);
    /* f := the path held by s. [any-thread] */
    void (*set_string)(HFilename* f, const HString* s);
    /* out := the path. [any-thread] */
    void (*get_string)(const HFilename* f, HString* out);
    /* dst := the directory part of src (empty when src has none). [any-thread] */
    void (*get_directory)(HFilename* dst, const HFilename* src);
    /* Whether the path is empty. [any-thread] */
    HBool (*is_empty)(const HFilename* f);
} HFilenameTable;

typedef struct HGeDataTable {
    int32_t size;
    /* A new DA_NIL value, or null. [any-thread] */
    HGeData* (*alloc)(void);
    /* Frees a value of alloc; null is ignored. [any-thread] */
    void (*free)(HGeData* d);
    /* dst := src. [any-thread] */
    void (*copy)(HGeData* dst, const HGeData* src);
    /* DA_* of the value. [any-thread] */
    int32_t (*get_type)(const HGeData* d);
    /* The value as Real; longs convert, anything else gives 0.0. [any-thread] */
    double (*get_real)(const HGeData* d);
    /* The value as long; reals truncate, anything else gives 0. [any-thread] */
    int32_t (*get_long)(const HGeData* d);
    /* The value as time; anything else gives 0/1. [any-thread] */
    void (*get_time)(const HGeData* d, HTime* out);
    /* The value as vector; anything else gives zero. [any-thread] */
    void (*get_vector)(const HGeData* d, HVector* out);
    /* out := the file name held, empty for anything else. [any-thread] */
    void (*get_filename)(const HGeData* d, HFilename* out);
    /* out := the string held, empty for anything else. [any-thread] */
    void (*get_string)(const HGeData* d, HString* out);
    /* d := a Real; every setter replaces value and type. [any-thread] */
    void (*set_real)(HGeData* d, double v);
    /* d := a long. [any-thread] */
    void (*set_long)(HGeData* d, int32_t v);
    /* d := a time; a denominator of 0 is refused. [any-thread] */
    void (*set_time)(HGeData* d, const HTime* v);
    /* d := a vector. [any-thread] */
    void (*set_vector)(HGeData* d, const HVector* v);
    /* d := a file name. [any-thread] */
    void (*set_filename)(HGeData* d, const HFilename* v);
    /* d := a string. [any-thread] */
    void (*set_string)(HGeData* d, const HString* v);
} HGeDataTable;

/* Containers map 32-bit ids to values. Getters answer `def` when the id is absent or of
 * another type (a Bool is a long of 0 or 1; a long read as Real converts). */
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

typedef struct HNodeTable {
    int32_t size;
    /* The node's own parameter container (not a copy). [any-thread] */
    HContainer* (*get_data_instance)(HNode* node);
    /* The plug-in instance behind a plug-in node (index 0), or null. [any-thread] */
    void* (*get_node_data)(HNode* node, int32_t index);
    /* Reads a parameter into `out`; false when the node has no such parameter. [any-thread] */
    HBool (*get_parameter)(HNode* node, const HDescID* id, HGeData* out, int32_t flags);
    /* Writes a parameter, bounded by the node's description; false when refused. [setup-thread] */
    HBool (*set_parameter)(HNode* node, const HDescID* id, const HGeData* value, int32_t flags);
    /* Frees a node that has no owner, or a document with everything in it. [setup-thread] */
    void (*free)(HNode* node);
    /* The plug-in or object type id of the node. [any-thread] */
    int32_t (*get_type)(HNode* node);
} HNodeTable;

typedef struct HDocumentTable {
    int32_t size;
    /* Loads a scene file into a new document owned by the caller, or null. [setup-thread] */
    HNode* (*load)(const HFilename* file, int32_t scenefilter, HThread* thread);
    /* The document's current time. [any-thread] */
    void (*get_time)(HNode* doc, HTime* out);
    /* Sets the current time; evaluation happens in execute_passes. [setup-thread] */
    void (*set_time)(HNode* doc, const HTime* t);
    /* Evaluates animation (and the rest) at the current time; false on failure. [setup-thread] */
    HBool (*execute_passes)(HNode* doc, HThread* thread, HBool animation, HBool expressions, HBool caches,
                            int32_t buildflags);
    /* The active render settings node (owned by the document), or null. [any-thread] */
    HNode* (*get_active_render_data)(HNode* doc);
    /* The render view (owned by the document), or null. [setup-thread] */
    HNode* (*get_render_base_draw)(HNode* doc);
    /* The view's scene camera, or null when it shows the editor camera. [setup-thread] */
    HNode* (*get_scene_camera)(HNode* basedraw, HNode* doc);
    /* The view's editor camera, or null. [setup-thread] */
    HNode* (*get_editor_camera)(HNode* basedraw);
    /* The object's global matrix as evaluated. [any-thread] */
    void (*get_mg)(HNode* object, HMatrix* out);
} HDocumentTable;

typedef struct HVideoPostTable {
    int32_t size;
    /* A new video-post node of plug-in `id`, owned by the caller until inserted, or null. [setup-thread] */
    HNode* (*alloc)(int32_t id);
    /* Inserts vp into the render settings after `pred` (first when null); the settings own it. [setup-thread] */
    void (*insert)(HNode* renderdata, HNode* vp, HNode* pred);
} HVideoPostTable;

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

typedef struct HThreadTable {
    int32_t size;
    /* A host thread that will run `entries` with `user`; null when entries lack main. [any-thread] */
    HThread* (*alloc)(const HThreadEntries* entries, void* user);
    /* Ends (with wait) and frees the thread. [any-thread, not its own] */
    void (*free)(HThread* t);
    /* Runs main: ASYNC on a new thread, SYNCHRONOUS on the caller; false when not started, and
     * a thread starts only once. [any-thread] */
    HBool (*start)(HThread* t, int32_t mode, int32_t priority);
    /* Sets the thread's break; with wait, returns after main has returned (from its own main a
     * wait is reported and returns at once). [any-thread] */
    void (*end)(HThread* t, HBool wait);
    /* True from a successful start until main has returned. [any-thread] */
    HBool (*is_running)(HThread* t);
    /* The host's break or the plug-in's test_dbreak. [any-thread] */
    HBool (*test_break)(HThread* t);
} HThreadTable;

/* What the host hands to c4d_main with C4DPL_INIT_SYS. */
typedef struct HostTable {
    int32_t api_version;
    int32_t pad;
    const HMemoryTable* memory;
    const HConsoleTable* console;
    const HSystemTable* system;
    const HPluginTable* plugins;
    const HResourceTable* resources;
    const HStringTable* string;
    const HFilenameTable* filename;
    const HGeDataTable* gedata;
    const HContainerTable* container;
    const HNodeTable* node;
    const HDocumentTable* document;
    const HVideoPostTable* videopost;
    const HRenderTable* render;
    const HBitmapTable* bitmap;
    const HThreadTable* thread;
} HostTable;

/* The module's only export, c4d_main: C4DPL_INIT_SYS (p1 the HostTable, p3 the module file's
 * HFilename), C4DPL_MESSAGE (p1 the message, p2 its data), C4DPL_START, C4DPL_END and
 * C4DPL_VERSION. [main-thread] */
typedef int32_t (*HModuleMain)(int32_t action, void* p1, void* p2, void* p3);

/* True when table `t` is long enough to hold `member`. */
#define HOST_TABLE_HAS(t, type, member) \
    ((t) != NULL && (size_t)(t)->size >= offsetof(type, member) + sizeof(((type*)0)->member))

/* ---- layout checks: both sides and every width must agree ----------------------------- */

#ifdef __cplusplus
#define HOST_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define HOST_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

HOST_STATIC_ASSERT(sizeof(HBool) == 4, "HBool is 32-bit");
HOST_STATIC_ASSERT(sizeof(HVector) == 24, "HVector is three doubles");
HOST_STATIC_ASSERT(sizeof(HMatrix) == 96, "HMatrix is four vectors");
HOST_STATIC_ASSERT(sizeof(HTime) == 16, "HTime is two doubles");
HOST_STATIC_ASSERT(sizeof(HDescID) == 40, "HDescID holds three levels");
HOST_STATIC_ASSERT(offsetof(HRay, v) == 24 && offsetof(HRay, ior) == 48 && offsetof(HRay, pp) == 56 &&
                       offsetof(HRay, vv) == 128 && offsetof(HRay, transport) == 200 && sizeof(HRay) == 224,
                   "HRay layout");
HOST_STATIC_ASSERT(sizeof(HRayHitID) == 16, "HRayHitID layout");
HOST_STATIC_ASSERT(offsetof(HSurfaceIntersection, dist) == 16 && sizeof(HSurfaceIntersection) == 120,
                   "HSurfaceIntersection layout");
HOST_STATIC_ASSERT(offsetof(HChannelData, t) == 72 && offsetof(HChannelData, vd) == 88, "HChannelData layout");
HOST_STATIC_ASSERT(offsetof(HVideoPostStruct, render) == 8, "HVideoPostStruct layout");
HOST_STATIC_ASSERT(offsetof(HostTable, memory) == 8, "HostTable: version, then the family pointers");
HOST_STATIC_ASSERT(offsetof(HDescriptionLibrary, register_description) == 8, "description library layout");

#ifdef __cplusplus
}
#endif

#endif /* C4D_HOST_H__ */
