/* Plug-ins: registering shaders and video posts, their entry points, and finding the host's
 * library plug-ins. */
#ifndef C4D_HOST_PLUGINS_H__
#define C4D_HOST_PLUGINS_H__

#include "c4d_host/render.h"
#include "c4d_host/resources.h"
#include "c4d_host/versioning.h"

HOST_EXTERN_C_BEGIN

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

/* init_render results */
#define INITRENDERRESULT_OK 0
#define INITRENDERRESULT_OUTOFMEMORY (-100) /* ours */

typedef struct HPlugin HPlugin;

/* Copies what the instance keeps beyond its node's parameters into a new instance of the same
 * plug-in, when the host clones a node (a render of a copy of a document); false: the clone
 * fails. Null, or a table too short to hold it: the parameters alone are copied. Since 13001.
 * [setup-thread] */
typedef HBool (*HCopyToEntry)(void* data, HNode* node, void* dest_data, HNode* dest);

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
    /* 13001: see HCopyToEntry. [setup-thread] */
    HCopyToEntry copy_to;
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
    /* 13001: see HCopyToEntry. [setup-thread] */
    HCopyToEntry copy_to;
} HVideoPostEntries;

/* The sizes of the entry tables of revision 13000, the oldest a host of this one accepts. */
#define HSHADERENTRIES_SIZE_13000 offsetof(HShaderEntries, copy_to)
#define HVIDEOPOSTENTRIES_SIZE_13000 offsetof(HVideoPostEntries, copy_to)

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

typedef struct HPluginTable {
    int32_t size;
    /* Registers a plug-in of the module whose c4d_main is running; true on success. The record
     * is copied, and so are its entry tables. [main-thread] */
    HBool (*register_plugin)(int32_t api_version, int32_t type, int32_t id, const HString* name, const void* record,
                             int32_t record_size);
    /* The plug-in of this id and type, or null. [any-thread] */
    HPlugin* (*find)(int32_t id, int32_t type);
    /* A library plug-in's function table (it begins with its size), or null. [any-thread] */
    const void* (*library_table)(HPlugin* plugin);
} HPluginTable;

HOST_STATIC_ASSERT(offsetof(HDescriptionLibrary, register_description) == 8, "description library layout");
HOST_STATIC_ASSERT(offsetof(HShaderEntries, copy_to) == offsetof(HShaderEntries, output) + sizeof(void*),
                   "copy_to is appended right after the slots of 13000");
HOST_STATIC_ASSERT(offsetof(HVideoPostEntries, copy_to) == offsetof(HVideoPostEntries, execute_pixel) + sizeof(void*),
                   "copy_to is appended right after the slots of 13000");

HOST_EXTERN_C_END

#endif /* C4D_HOST_PLUGINS_H__ */
