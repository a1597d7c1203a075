// A minimal plug-in module: prints a banner line, registers one shader with a description and
// returns every byte it took. Message 7777 leaves one block allocated, for the leak report;
// after message 7778 its shader's Output asks for a video-post node, which only a thread that
// sets a render up may do, for the host's thread checks.
#include <cstring>

#include "c4d_host.h"

namespace {

// The one id this module uses: it registers the shader and its description under it, and Output
// passes it to the video-post allocation. The list test looks for this number in its output.
constexpr int32_t kShaderId = 9990001;
constexpr int32_t kLeakMessage = 7777;
constexpr int32_t kMisbehaveMessage = 7778;

// Set on the first C4DPL_INIT_SYS from p1. Every later call into the host goes through it.
const HostTable* host = nullptr;
// Counts INIT_SYS against END. Only the first init sets the state up, and only the matching last
// END tears it down.
int init_count = 0;
HFilename* module_path = nullptr;
// Loaded on the first C4DPL_INIT_RESOURCES message and kept until the last END. Start reads string
// 10001 from it.
HResource* resources = nullptr;

// The caller owns the returned string and must release it with host->string->free.
HString* MakeString(const char* text) {
    HString* s = host->string->alloc();
    host->string->set_utf8(s, text, int32_t(std::strlen(text)));
    return s;
}

struct Instance {
    int32_t inits;
};

// Instance memory comes from the host allocator, and the node's Free entry returns it the same
// way. This keeps the host's count of outstanding bytes at zero.
void* Allocate() { return host->memory->alloc(sizeof(Instance), __LINE__, __FILE__); }
void Free(void* data) { host->memory->free(data); }
// Besides counting inits, this writes 7.0 under id 1003 into the node's data container.
HBool Init(void* data, HNode* node) {
    static_cast<Instance*>(data)->inits++;
    host->container->set_real(host->node->get_data_instance(node), 1003, 7.0);
    return 1;
}
int32_t RenderInfo(void*, HNode*) { return SHADERINFO_BUMP_SUPPORT | SHADERINFO_ALPHA_SUPPORT; }
bool misbehave = false;

// Always yields white. Once misbehave is set, each call also allocates a video-post node from
// whatever thread is shading, which the host's thread checks are meant to catch.
void Output(void*, HNode*, const HChannelData*, HVector* out) {
    if (misbehave) host->videopost->alloc(kShaderId);
    *out = HVector{1, 1, 1};
}

// The size fields tell the host how many slots follow. Slots the designated initializers leave out
// are null.
const HShaderEntries kEntries = {
    .size = sizeof(HShaderEntries),
    .node = {.size = sizeof(HNodeEntries), .free = Free, .init = Init},
    .get_render_info = RenderInfo,
    .output = Output,
};

// Returns false when the description library is not found, or when HOST_TABLE_HAS reports its
// table lacks register_description.
bool RegisterDescription(HString* name) {
    HPlugin* lib = host->plugins->find(LIBRARY_DESCRIPTION, PLUGINTYPE_LIBRARY);
    auto table = lib ? static_cast<const HDescriptionLibrary*>(host->plugins->library_table(lib)) : nullptr;
    if (!HOST_TABLE_HAS(table, HDescriptionLibrary, register_description)) return false;
    return table->register_description(kShaderId, name, resources) != 0;
}

// Order matters: scratch probe, banner, name lookup, description, then shader. A failure at any
// step makes the module's start report 0.
bool Start() {
    // Scratch memory, so that an allocation failure during start-up has something to hit.
    void* scratch = host->memory->alloc(64, __LINE__, __FILE__);
    if (!scratch) return false;
    host->memory->free(scratch);

    HString* banner = MakeString("fixture module started");
    host->console->print(banner);
    host->string->free(banner);

    // Stays empty when there are no resources or no string 10001. Then len stays 0, nothing is
    // registered, and Start still succeeds.
    HString* name = host->string->alloc();
    if (resources) host->resources->load_string(resources, 10001, name);
    int32_t len = 0;
    host->string->get_utf8(name, &len);
    bool ok = true;
    if (len > 0) {
        HString* desc = MakeString("Xfixture");
        ok = RegisterDescription(desc);
        host->string->free(desc);
        // The shader is registered only after its description was.
        if (ok) {
            HShaderPlugin record{};
            record.allocator = Allocate;
            record.entries = &kEntries;
            ok = host->plugins->register_plugin(HOST_API_VERSION, PLUGINTYPE_SHADER, kShaderId, name, &record,
                                                sizeof(record)) != 0;
        }
    }
    // Freed on every path once registration is done.
    host->string->free(name);
    return ok;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3) {
    switch (action) {
        case C4DPL_INIT_SYS:
            // A repeated INIT_SYS reports success without touching the state set up by the first.
            if (++init_count != 1) return 1;
            host = static_cast<const HostTable*>(p1);
            // Refuses hosts older than 13000, and a call without a module path in p3.
            if (host->api_version < 13000 || !p3) return C4DPL_ERROR_VERSION;
            module_path = host->filename->alloc();
            host->filename->copy(module_path, static_cast<const HFilename*>(p3));
            return 1;
        case C4DPL_START: return Start() ? 1 : 0;
        case C4DPL_MESSAGE: {
            // For messages, the message id travels in the pointer argument itself.
            auto id = int32_t(reinterpret_cast<intptr_t>(p1));
            if (id == C4DMSG_PRIORITY) return 1;
            if (id == C4DPL_INIT_RESOURCES) {
                if (!resources) {
                    HFilename* dir = host->filename->alloc();
                    host->filename->get_directory(dir, module_path);
                    resources = host->resources->load(dir);
                    host->filename->free(dir);
                }
                // -1 reports failure for this message, for example when the folder has no loadable
                // resources.
                return resources ? 1 : -1;
            }
            // The 24-byte block is never freed, so the host's leak report has one entry to show.
            if (id == kLeakMessage) return host->memory->alloc(24, __LINE__, __FILE__) ? 1 : -1;
            if (id == kMisbehaveMessage) {
                misbehave = true;
                return 1;
            }
            return -1;
        }
        case C4DPL_END:
            // Only the END that balances the first INIT_SYS releases anything.
            if (--init_count != 0) return 1;
            if (resources) host->resources->release(resources);
            resources = nullptr;
            if (module_path) host->filename->free(module_path);
            module_path = nullptr;
            // Cleared so that a later INIT_SYS starts with a well-behaved shader.
            misbehave = false;
            return 1;
        case C4DPL_VERSION: return C4DPL_INIT_VERSION;
    }
    (void)p2;
    return C4DPL_ERROR;
}
