#include "support/table_taps.h"

#include <mutex>

#include "module/registry.h"
#include "support/vorn_host.h"
#include "table/families.h"

namespace rh::bench {

namespace {

PreparationStamps the_stamps;
std::mutex contexts_mutex;
std::vector<HVolumeData*> the_contexts;

// The host's tables as they were, and the copies with taps that replace them.
const HDocumentTable* host_document = nullptr;
const HThreadTable* host_thread = nullptr;
const HRenderTable* host_render = nullptr;
const HShaderEntries* host_shader = nullptr;
HDocumentTable tapped_document;
HThreadTable tapped_thread;
HRenderTable tapped_render;
HShaderEntries tapped_shader;

uint64_t Requests() { return module::Registry().memory().RequestCount(); }

HNode* Load(const HFilename* file, int32_t filter, HThread* thread) {
    the_stamps.load_begin = Now();
    HNode* doc = host_document->load(file, filter, thread);
    the_stamps.load_end = Now();
    return doc;
}

HBool ExecutePasses(HNode* doc, HThread* thread, HBool animation, HBool expressions, HBool caches, int32_t flags) {
    the_stamps.eval_begin = Now();
    HBool ok = host_document->execute_passes(doc, thread, animation, expressions, caches, flags);
    the_stamps.eval_end = Now();
    return ok;
}

HBool Start(HThread* t, int32_t mode, int32_t priority) {
    the_stamps.thread_start = Now();
    return host_thread->start(t, mode, priority);
}

int32_t RenderDocument(HNode* doc, const HContainer* rdata, HProgressHook progress, void* priv, HBitmap* bmp,
                       int32_t flags, HThread* thread) {
    the_stamps.render_begin = Now();
    return host_render->render_document(doc, rdata, progress, priv, bmp, flags, thread);
}

HVolumeData* GetInitialVolumeData(HRender* render, int32_t index) {
    double now = Now();
    if (index == 0) {
        the_stamps.first_context = now;
        std::lock_guard lock(contexts_mutex);
        the_contexts.clear();
    }
    HVolumeData* vd = host_render->get_initial_volume_data(render, index);
    if (vd) {
        std::lock_guard lock(contexts_mutex);
        the_contexts.push_back(vd);
    } else {
        the_stamps.capture_end = Now();
    }
    return vd;
}

int32_t InitRender(void* instance, HNode* node, const HInitRenderStruct* irs) {
    the_stamps.init_begin = Now();
    int32_t result = host_shader->init_render(instance, node, irs);
    the_stamps.requests_after_init = Requests();
    the_stamps.init_end = Now();
    return result;
}

void FreeRender(void* instance, HNode* node) {
    the_stamps.requests_before_free = Requests();
    the_stamps.free_begin = Now();
    host_shader->free_render(instance, node);
    the_stamps.free_end = Now();
}

HPlugin* VornShaderPlugin() {
    return const_cast<HPlugin*>(module::Registry().plugins().Find(kVornShader, PLUGINTYPE_SHADER));
}

}  // namespace

void PreparationStamps::Clear() {
    for (auto* s : {&init_begin, &init_end, &load_begin, &load_end, &eval_begin, &eval_end, &thread_start,
                    &render_begin, &first_context, &capture_end, &free_begin, &free_end})
        s->store(0);
    requests_after_init = 0;
    requests_before_free = 0;
}

TableTaps::TableTaps() {
    LoadVornModule();
    // The very table the modules were handed: they fetch a family from it on every call.
    auto* table = const_cast<HostTable*>(table::MakeHostTable(HOST_API_VERSION));
    host_document = table->document;
    host_thread = table->thread;
    host_render = table->render;
    tapped_document = *host_document;
    tapped_document.load = Load;
    tapped_document.execute_passes = ExecutePasses;
    tapped_thread = *host_thread;
    tapped_thread.start = Start;
    tapped_render = *host_render;
    tapped_render.render_document = RenderDocument;
    tapped_render.get_initial_volume_data = GetInitialVolumeData;
    table->document = &tapped_document;
    table->thread = &tapped_thread;
    table->render = &tapped_render;

    HPlugin* shader = VornShaderPlugin();
    host_shader = shader->shader;
    tapped_shader = *host_shader;
    tapped_shader.init_render = InitRender;
    tapped_shader.free_render = FreeRender;
    shader->shader = &tapped_shader;
}

TableTaps::~TableTaps() {
    auto* table = const_cast<HostTable*>(table::MakeHostTable(HOST_API_VERSION));
    table->document = host_document;
    table->thread = host_thread;
    table->render = host_render;
    VornShaderPlugin()->shader = host_shader;
}

PreparationStamps& TableTaps::stamps() { return the_stamps; }

std::vector<HVolumeData*> TableTaps::CapturedContexts() {
    std::lock_guard lock(contexts_mutex);
    return the_contexts;
}

}  // namespace rh::bench
