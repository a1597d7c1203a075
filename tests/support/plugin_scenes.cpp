/*
 * Supports tests that render with the built module. It covers fixture paths, scene loading with
 * the host's registered plug-ins, Vorn shader nodes, hand-built InitRender and sample structures,
 * in-place renders, and picture comparison. A test shader whose InitRender always answers out of
 * memory is registered directly in the host's plug-in list. Two scope guards set the intersector
 * environment variable and the working directory, and put the earlier state back when destroyed.
 */
#include "support/plugin_scenes.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "render/renderer.h"
#include "table/plugin_entries.h"

#ifdef _WIN32
namespace {
// Windows' C runtime sets and removes variables with _putenv_s (an empty value removes).
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
}  // namespace
#endif

namespace rh::test {

std::string Plugin2Fixture(const std::string& name) { return std::string(VORN_FIXTURES_DIR) + "/plugin2/" + name; }

std::unique_ptr<scene::Document> LoadScene(Host& host, const std::string& path, std::string* error) {
    return host.LoadScene(path, error);
}

std::unique_ptr<scene::Document> LoadSceneText(Host& host, const std::string& text, std::string* error) {
    return scene::LoadSceneText(host.handles(), text, "main.scene.json", scene::LoadOptions::Registered(host.plugins()),
                                error);
}

std::unique_ptr<module::PluginNode> VornShaderNode(HostSession& session, const std::string& scene_file) {
    auto node = session.CreateNode(kVornShader, module::kPluginShader);
    // Parameter 1000 receives the scene file. An empty name leaves it unset, and when CreateNode
    // finds no registered plug-in the result is null and nothing is set.
    if (node && !scene_file.empty()) node->data.data.SetFilename(1000, FilePath{scene_file});
    return node;
}

module::InitRenderStruct RenderStructAt(Time time, HNode* doc) {
    module::InitRenderStruct irs{};
    irs.time = time;
    irs.doc = doc;
    // One thread; every field not set here stays zero from the value-initialisation above.
    irs.thread_count = 1;
    return irs;
}

module::ChannelData SampleAt(double u, double v, double w, HVolumeData* vd) {
    module::ChannelData cd{};
    cd.p = {u, v, w};
    cd.n = {0, 0, -1};
    cd.vd = vd;
    return cd;
}

int32_t RenderInPlace(Host& host, scene::Document& doc, HBitmap& bitmap, std::optional<render::IntersectorKind> kind) {
    render::RenderRequest request = render::InPlace(doc, bitmap);
    request.intersector = kind;
    return host.Render(request);
}

void ResetRenderCounters(Host& host) {
    host.stats().Reset();
    host.threads().Clear();
}

std::vector<render::IntersectorKind> AvailableIntersectors() {
    std::vector<render::IntersectorKind> kinds{render::IntersectorKind::Bvh};
    if (render::EmbreeAvailable()) kinds.push_back(render::IntersectorKind::Embree);
    return kinds;
}

int32_t MaxByteDifference(const HBitmap& a, const HBitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    const std::vector<uint8_t> bytes_a = a.Encoded(), bytes_b = b.Encoded();
    int32_t worst = 0;
    // Compares the encoded bytes one by one. For example, components 200 and 187 give 13, and the
    // largest such difference over all bytes is returned. Identical pictures give 0.
    for (size_t i = 0; i < bytes_a.size(); ++i) worst = std::max(worst, std::abs(int32_t(bytes_a[i]) - bytes_b[i]));
    return worst;
}

namespace {

void* RefusingAllocate() {
    // Every allocation returns the same static object, so the allocator never allocates memory and
    // RefusingFree has nothing to release.
    static int instance;
    return &instance;
}
void RefusingFree(void*) {}
// Init succeeds so that nodes of this plug-in can be created; only InitRender refuses.
HBool RefusingInit(void*, HNode*) { return 1; }
int32_t RefusingInitRender(void*, HNode*, const HInitRenderStruct*) { return INITRENDERRESULT_OUTOFMEMORY; }
void RefusingFreeRender(void*, HNode*) {}
void RefusingOutput(void*, HNode*, const HChannelData*, HVector* out) { *out = HVector{1, 0, 1}; }

const HShaderEntries kRefusingEntries = {
    .size = sizeof(HShaderEntries),
    .node = {.size = sizeof(HNodeEntries), .free = RefusingFree, .init = RefusingInit},
    .init_render = RefusingInitRender,
    .free_render = RefusingFreeRender,
    .output = RefusingOutput,
};

}  // namespace

void RegisterRefusingShader(Host& host) {
    // Returns early when the host already has this id, so repeated calls from several tests
    // register it once.
    if (host.plugins().Find(kRefusingShader, module::kPluginShader)) return;
    HShaderPlugin record{.allocator = RefusingAllocate, .entries = &kRefusingEntries};
    table::RegisterPlugin(host.plugins(), HOST_API_VERSION, module::kPluginShader, kRefusingShader, "refusing shader",
                          &record, int32_t(sizeof(record)), nullptr);
}

ScopedIntersector::ScopedIntersector(render::IntersectorKind kind) {
    // Records whether the variable existed at all, so the destructor either restores the old value
    // or removes the variable.
    if (const char* old = std::getenv("RENDERHOST_INTERSECTOR")) old_ = old;
    setenv("RENDERHOST_INTERSECTOR", render::IntersectorKindName(kind), 1);
}

ScopedIntersector::~ScopedIntersector() {
    if (old_)
        setenv("RENDERHOST_INTERSECTOR", old_->c_str(), 1);
    else
        unsetenv("RENDERHOST_INTERSECTOR");
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir) {
    char buffer[PATH_MAX];
    // When the current directory cannot be read, nothing is changed and ok() stays false.
    if (!getcwd(buffer, sizeof(buffer))) return;
    old_ = buffer;
    ok_ = chdir(dir.c_str()) == 0;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    // Only a change that succeeded is undone; failing to return is reported on stderr rather than
    // thrown from a destructor.
    if (ok_ && chdir(old_.c_str()) != 0) std::fprintf(stderr, "cannot return to %s\n", old_.c_str());
}

}  // namespace rh::test
