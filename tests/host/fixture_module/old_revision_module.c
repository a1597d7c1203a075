/* A module as one built against revision 13000 of the host interface would be: its shader's
 * entry table ends after `output`, before the slots later revisions appended. Right behind the
 * short table lies a copy_to that refuses every copy, so a host that reads past the table's
 * size fails to clone the shader's nodes. Built twice: registering with 13000, and with
 * REGISTER_REVISION 12999, older than any host accepts. */
#include <string.h>

#include "c4d_host.h"

#ifndef REGISTER_REVISION
#define REGISTER_REVISION 13000
#endif

#define OLD_SHADER_ID 9990101
#define OLD_SHADER_COLOR 0.25

#if defined(_WIN32)
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

/* HShaderEntries of revision 13000. */
typedef struct OldShaderEntries {
    int32_t size;
    HNodeEntries node;
    int32_t (*get_render_info)(void* data, HNode* shader);
    int32_t (*init_render)(void* data, HNode* shader, const HInitRenderStruct* irs);
    void (*free_render)(void* data, HNode* shader);
    void (*output)(void* data, HNode* shader, const HChannelData* cd, HVector* out);
} OldShaderEntries;

HOST_STATIC_ASSERT(sizeof(OldShaderEntries) == HSHADERENTRIES_SIZE_13000, "the 13000 layout");

static const HostTable* host = NULL;
static int init_count = 0;

static void* Allocate(void) { return host->memory->alloc(sizeof(int32_t), __LINE__, __FILE__); }
static void Free(void* data) { host->memory->free(data); }
static HBool Init(void* data, HNode* node) {
    host->container->set_real(host->node->get_data_instance(node), 1000, 3.0);
    return 1;
}
static void Output(void* data, HNode* shader, const HChannelData* cd, HVector* out) {
    out->x = OLD_SHADER_COLOR;
    out->y = OLD_SHADER_COLOR;
    out->z = OLD_SHADER_COLOR;
}
static HBool PastTheEnd(void* data, HNode* node, void* dest_data, HNode* dest) { return 0; }

static const struct {
    OldShaderEntries entries;
    HCopyToEntry past_the_end;
} kTables = {
    {
        sizeof(OldShaderEntries),
        {sizeof(HNodeEntries), Free, Init, NULL, NULL},
        NULL,
        NULL,
        NULL,
        Output,
    },
    PastTheEnd,
};

static int32_t Start(void) {
    static const char kName[] = "Old Revision Shader";
    HShaderPlugin record;
    HString* name = host->string->alloc();
    int32_t ok;
    memset(&record, 0, sizeof record);
    record.allocator = Allocate;
    record.entries = (const HShaderEntries*)&kTables.entries;
    host->string->set_utf8(name, kName, (int32_t)(sizeof kName - 1));
    ok = host->plugins->register_plugin(REGISTER_REVISION, PLUGINTYPE_SHADER, OLD_SHADER_ID, name, &record,
                                        (int32_t)sizeof record);
    host->string->free(name);
    return ok ? 1 : 0;
}

EXPORT int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3) {
    switch (action) {
        case C4DPL_INIT_SYS:
            if (++init_count != 1) return 1;
            host = (const HostTable*)p1;
            return host && host->api_version >= 13000 && p3 ? 1 : C4DPL_ERROR_VERSION;
        case C4DPL_START: return Start();
        case C4DPL_END: --init_count; return 1;
        case C4DPL_VERSION: return C4DPL_INIT_VERSION;
        case C4DPL_MESSAGE: return 1;
        default: return C4DPL_ERROR;
    }
}
