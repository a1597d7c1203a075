#include "support/plugin_scenes.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "module/registry.h"
#include "render/renderer.h"
#include "render/stats.h"

#ifdef _WIN32
namespace {
// Windows' C runtime sets and removes variables with _putenv_s (an empty value removes).
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
}  // namespace
#endif

namespace rh::test {

std::string Plugin2Fixture(const std::string& name) { return std::string(VORN_FIXTURES_DIR) + "/plugin2/" + name; }

scene::LoadOptions RegisteredShaders() {
    scene::LoadOptions options;
    options.plugin_by_id = [](int32_t id) { return module::Registry().plugins().Find(id, PLUGINTYPE_SHADER); };
    options.plugin_by_name = [](const std::string& name) {
        return module::Registry().plugins().FindByName(name, PLUGINTYPE_SHADER);
    };
    return options;
}

std::unique_ptr<scene::Document> LoadScene(const std::string& path, std::string* error) {
    return scene::LoadScene(path, RegisteredShaders(), error);
}

std::unique_ptr<scene::Document> LoadSceneText(const std::string& text, std::string* error) {
    return scene::LoadSceneText(text, "main.scene.json", RegisteredShaders(), error);
}

std::unique_ptr<module::PluginNode> VornShaderNode(const HostSession& session, const std::string& scene_file) {
    auto node = session.CreateNode(kVornShader, PLUGINTYPE_SHADER);
    if (node && !scene_file.empty()) node->data.data.SetFilename(1000, FilePath{scene_file});
    return node;
}

HInitRenderStruct RenderStructAt(HTime time, HNode* doc) {
    HInitRenderStruct irs{};
    irs.time = time;
    irs.doc = doc;
    irs.thread_count = 1;
    return irs;
}

HChannelData SampleAt(double u, double v, double w, HVolumeData* vd) {
    HChannelData cd{};
    cd.p = {u, v, w};
    cd.n = {0, 0, -1};
    cd.vd = vd;
    return cd;
}

int32_t RenderInPlace(scene::Document& doc, HBitmap& bitmap, std::optional<render::IntersectorKind> kind) {
    render::RenderRequest request;
    request.doc = &doc;
    request.bitmap = &bitmap;
    request.flags = RENDERFLAGS_EXTERNAL | RENDERFLAGS_NODOCUMENTCLONE;
    request.intersector = kind;
    return render::RenderDocument(request);
}

std::vector<render::IntersectorKind> AvailableIntersectors() {
    std::vector<render::IntersectorKind> kinds{render::IntersectorKind::Bvh};
    if (render::EmbreeAvailable()) kinds.push_back(render::IntersectorKind::Embree);
    return kinds;
}

size_t ThreadsStarted(const std::string& name) {
    auto names = render::Stats().ThreadNames();
    return size_t(std::count(names.begin(), names.end(), name));
}

int32_t MaxByteDifference(const HBitmap& a, const HBitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int32_t worst = 0;
    for (size_t i = 0; i < a.rgb().size(); ++i) worst = std::max(worst, std::abs(int32_t(a.rgb()[i]) - b.rgb()[i]));
    return worst;
}

namespace {

void* RefusingAllocate() {
    static int instance;
    return &instance;
}
void RefusingFree(void*) {}
HBool RefusingInit(void*, HNode*) { return 1; }
int32_t RefusingInitRender(void*, HNode*, const HInitRenderStruct*) { return INITRENDERRESULT_OUTOFMEMORY; }
void RefusingFreeRender(void*, HNode*) {}
void RefusingOutput(void*, HNode*, const HChannelData*, HVector* out) { *out = HVector{1, 0, 1}; }

const HShaderEntries kRefusingEntries = {
    int32_t(sizeof(HShaderEntries)),
    HNodeEntries{int32_t(sizeof(HNodeEntries)), &RefusingFree, &RefusingInit, nullptr, nullptr},
    nullptr,
    &RefusingInitRender,
    &RefusingFreeRender,
    &RefusingOutput,
};

}  // namespace

void RegisterRefusingShader() {
    static std::once_flag once;
    std::call_once(once, [] {
        HShaderPlugin record{0, 0, &RefusingAllocate, &kRefusingEntries};
        module::Registry().plugins().Register(HOST_API_VERSION, PLUGINTYPE_SHADER, kRefusingShader,
                                              "refusing shader", &record, int32_t(sizeof(record)), nullptr);
    });
}

ScopedIntersector::ScopedIntersector(render::IntersectorKind kind) {
    if (const char* old = std::getenv("RENDERHOST_INTERSECTOR")) old_ = old;
    setenv("RENDERHOST_INTERSECTOR", render::IntersectorKindName(kind), 1);
}

ScopedIntersector::~ScopedIntersector() {
    if (old_) setenv("RENDERHOST_INTERSECTOR", old_->c_str(), 1);
    else unsetenv("RENDERHOST_INTERSECTOR");
}

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir) {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof(buffer))) return;
    old_ = buffer;
    ok_ = chdir(dir.c_str()) == 0;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    if (ok_ && chdir(old_.c_str()) != 0) std::fprintf(stderr, "cannot return to %s\n", old_.c_str());
}

}  // namespace rh::test
