/*
 * Replaces a few host table slots with taps that write the current time into one shared
 * PreparationStamps while recording is on, then go on to the host's own slots from
 * table::MakeHostTable. The registration slot catches the Vorn shader's record and swaps its
 * init_render and free_render entries for timed wrappers that call the module's originals.
 * GetInitialVolumeData also collects the contexts it returns under a mutex, and CapturedContexts
 * copies them out. Recording is switched on for the lifetime of a TableTaps, and Clear resets the
 * stamps between runs.
 */
#include "support/table_taps.h"

#include <mutex>

#include "support/vorn_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::bench {

namespace {

// InstallTableTaps sets this before decorating, so Requests, reached only through the shader taps
// installed by that decoration, finds it set.
Host* tapped_host = nullptr;
// The flag is read relaxed by taps on any thread; it is written only by the TableTaps constructor
// and destructor.
std::atomic<bool> recording{false};
PreparationStamps the_stamps;
std::mutex contexts_mutex;
std::vector<HVolumeData*> the_contexts;

// The host's own slots and entries, which every tap goes on to.
const HostTable& Plain() {
    // Built once, on first use; the taps call these undecorated slots, not the decorated table
    // they sit in.
    static const HostTable plain = table::MakeHostTable();
    return plain;
}
// Set when the Vorn shader registers; the InitRender and FreeRender taps call the module's own
// entries through it.
const HShaderEntries* module_shader = nullptr;  // the Vorn shader's entries as registered

bool Recording() { return recording.load(std::memory_order_relaxed); }
uint64_t Requests() { return tapped_host->memory().RequestCount(); }

HNode* Load(const HFilename* file, int32_t filter, HThread* thread) {
    // The stamp is written only while recording, but the host's load always runs.
    if (Recording()) the_stamps.load_begin = Now();
    HNode* doc = Plain().document->load(file, filter, thread);
    if (Recording()) the_stamps.load_end = Now();
    return doc;
}

HBool ExecutePasses(HNode* doc, HThread* thread, HBool animation, HBool expressions, HBool caches, int32_t flags) {
    if (Recording()) the_stamps.eval_begin = Now();
    HBool ok = Plain().document->execute_passes(doc, thread, animation, expressions, caches, flags);
    if (Recording()) the_stamps.eval_end = Now();
    return ok;
}

HBool Start(HThread* t, int32_t mode, int32_t priority) {
    if (Recording()) the_stamps.thread_start = Now();
    return Plain().thread->start(t, mode, priority);
}

int32_t RenderDocument(HNode* doc, const HContainer* rdata, HProgressHook progress, void* priv, HBitmap* bmp,
                       int32_t flags, HThread* thread) {
    if (Recording()) the_stamps.render_begin = Now();
    return Plain().render->render_document(doc, rdata, progress, priv, bmp, flags, thread);
}

HVolumeData* GetInitialVolumeData(HRender* render, int32_t index) {
    if (!Recording()) return Plain().render->get_initial_volume_data(render, index);
    double now = Now();
    // Index 0 stamps the inner phase and starts a fresh capture list, so contexts from an earlier
    // render are dropped.
    if (index == 0) {
        the_stamps.first_context = now;
        std::lock_guard lock(contexts_mutex);
        the_contexts.clear();
    }
    HVolumeData* vd = Plain().render->get_initial_volume_data(render, index);
    if (vd) {
        std::lock_guard lock(contexts_mutex);
        the_contexts.push_back(vd);
    } else {
        // A null result stamps the end of the capture; each later null call overwrites this stamp.
        the_stamps.capture_end = Now();
    }
    return vd;
}

int32_t InitRender(void* instance, HNode* node, const HInitRenderStruct* irs) {
    if (!Recording()) return module_shader->init_render(instance, node, irs);
    the_stamps.init_begin = Now();
    int32_t result = module_shader->init_render(instance, node, irs);
    // The request count is read before init_end is stamped.
    the_stamps.requests_after_init = Requests();
    the_stamps.init_end = Now();
    return result;
}

void FreeRender(void* instance, HNode* node) {
    if (!Recording()) return module_shader->free_render(instance, node);
    the_stamps.requests_before_free = Requests();
    the_stamps.free_begin = Now();
    module_shader->free_render(instance, node);
    the_stamps.free_end = Now();
}

// The Vorn shader registers with a record whose entries are swapped for tapped ones.
HBool RegisterPlugin(int32_t api_version, int32_t type, int32_t id, const HString* name, const void* record,
                     int32_t record_size) {
    // Registrations of other types or ids, or with a record of a different size, pass through
    // unchanged.
    if (type != PLUGINTYPE_SHADER || id != kVornShader || record_size != int32_t(sizeof(HShaderPlugin)))
        return Plain().plugins->register_plugin(api_version, type, id, name, record, record_size);
    // These are static so the record and entries handed to the host below stay valid after this
    // call returns.
    static HShaderEntries tapped;
    static HShaderPlugin tapped_record;
    tapped_record = *static_cast<const HShaderPlugin*>(record);
    module_shader = tapped_record.entries;
    // The tapped entries start as a copy of all the module's entries, so only these two slots
    // differ from what it registered.
    tapped = *module_shader;
    tapped.init_render = InitRender;
    tapped.free_render = FreeRender;
    tapped_record.entries = &tapped;
    return Plain().plugins->register_plugin(api_version, type, id, name, &tapped_record, record_size);
}

void Decorate(Host::TableEdit& edit) {
    HDocumentTable& document = edit.Copy(edit.table.document);
    document.load = Load;
    document.execute_passes = ExecutePasses;
    edit.Copy(edit.table.thread).start = Start;
    HRenderTable& render = edit.Copy(edit.table.render);
    render.render_document = RenderDocument;
    render.get_initial_volume_data = GetInitialVolumeData;
    edit.Copy(edit.table.plugins).register_plugin = RegisterPlugin;
}

}  // namespace

// tapped_host must be set before Decorate installs taps that dereference it.
void InstallTableTaps(Host& host) {
    tapped_host = &host;
    host.DecorateTables(Decorate);
}

// Zeroing every stamp lets a caller read 0 as "did not happen this run", as the preparation
// benchmark does with first_context.
void PreparationStamps::Clear() {
    for (auto* s : {&init_begin, &init_end, &load_begin, &load_end, &eval_begin, &eval_end, &thread_start,
                    &render_begin, &first_context, &capture_end, &free_begin, &free_end})
        s->store(0);
    requests_after_init = 0;
    requests_before_free = 0;
}

TableTaps::TableTaps() { recording = true; }

TableTaps::~TableTaps() { recording = false; }

PreparationStamps& TableTaps::stamps() { return the_stamps; }

// Returns a copy taken under the lock, so later captures do not change the caller's vector.
std::vector<HVolumeData*> TableTaps::CapturedContexts() {
    std::lock_guard lock(contexts_mutex);
    return the_contexts;
}

}  // namespace rh::bench
