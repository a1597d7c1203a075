/*
 * The shader and video post below forward every call to the single RenderHooks object from
 * Hooks(). The shader falls back to kInitRenderOk or white when no hook is set, and the video post
 * to kResultOk. InitRender, FreeRender and Execute record a log line, so tests can check the order
 * of calls. Hooks() and Plugins() are function-local statics made on first use and shared by every
 * test in the program. The document helpers build a scene in code, and Render passes it to the
 * host.
 */
#include "host/render_fixture.h"

namespace rh::test {

namespace {

struct Instance {
    int unused = 0;
};

// Matched by InstanceEntries::Free, which deletes the same type.
void* Allocate() { return new Instance; }

struct InstanceEntries : module::PluginEntries {
    void Free(void* data) const override { delete static_cast<Instance*>(data); }
};

struct ShaderHooks : InstanceEntries {
    // The line is logged before the hook runs, so the call shows up even when the hook makes it
    // fail.
    int32_t InitRender(void*, HNode*, const module::InitRenderStruct& irs) const override {
        Hooks().Log("init");
        return Hooks().init_render ? Hooks().init_render(irs) : module::kInitRenderOk;
    }
    void FreeRender(void*, HNode*) const override {
        Hooks().Log("free");
        if (Hooks().free_render) Hooks().free_render();
    }
    Vec3 Output(void*, HNode*, const module::ChannelData& cd) const override {
        return Hooks().output ? Hooks().output(cd) : Vec3{1, 1, 1};
    }
};

struct VideoPostHooks : InstanceEntries {
    int32_t Execute(void*, HNode*, module::VideoPostStruct& vps) const override {
        // Lines read "open N" or "close N", where N is the video-post value vps.vp.
        Hooks().Log(std::string(vps.open ? "open " : "close ") + std::to_string(vps.vp));
        return Hooks().execute ? Hooks().execute(vps) : render::kResultOk;
    }
};

}  // namespace

RenderHooks& Hooks() {
    static RenderHooks hooks;
    return hooks;
}

// Both plug-ins share one allocator. Each owns its entries through a unique_ptr.
TestPlugins::TestPlugins() {
    shader.type = module::kPluginShader;
    shader.id = 990001;
    shader.name = "test shader";
    shader.allocator = &Allocate;
    shader.entries = std::make_unique<ShaderHooks>();
    videopost.type = module::kPluginVideoPost;
    videopost.id = 990002;
    videopost.name = "test video post";
    videopost.allocator = &Allocate;
    videopost.entries = std::make_unique<VideoPostHooks>();
}

const TestPlugins& Plugins() {
    static TestPlugins plugins;
    return plugins;
}

std::vector<render::IntersectorKind> Intersectors() {
    // The BVH is always present. Tests that loop over this list run once or twice depending on the
    // build.
    std::vector<render::IntersectorKind> kinds{render::IntersectorKind::Bvh};
    if (render::EmbreeAvailable()) kinds.push_back(render::IntersectorKind::Embree);
    return kinds;
}

std::unique_ptr<scene::Document> MakeDocument(HandleRegistry& handles, int32_t width, int32_t height,
                                              Vec3 camera_position, Vec3 background) {
    auto doc = std::make_unique<scene::Document>(handles);
    Container& s = doc->render_data->data.data;
    s.SetLong(scene::kSettingWidth, width);
    s.SetLong(scene::kSettingHeight, height);
    // One render thread unless a test sets another count in these settings.
    s.SetLong(scene::kSettingThreads, 1);
    s.SetVector(scene::kSettingBackground, background);
    s.SetVector(scene::kSettingAmbient, {0, 0, 0});
    auto camera = scene::CreateObject(handles, scene::kCamera);
    camera->position = camera_position;
    // The camera is owned by doc->objects after the move. The raw pointer stays valid because
    // moving a unique_ptr does not move the object it holds.
    doc->render_view->scene_camera = camera.get();
    doc->objects.push_back(std::move(camera));
    return doc;
}

scene::Object& AddObject(scene::Document& doc, scene::ObjectType type, Vec3 position) {
    auto object = scene::CreateObject(doc.handles(), type);
    object->position = position;
    doc.objects.push_back(std::move(object));
    // The object is owned by doc.objects through a unique_ptr, so this reference survives later
    // growth of the vector.
    return *doc.objects.back();
}

scene::Material& AddMaterial(scene::Document& doc, Vec3 color, Vec3 luminance) {
    auto m = std::make_unique<scene::Material>(doc.handles());
    m->color.enabled = true;
    m->color.color = color;
    m->luminance.enabled = true;
    m->luminance.color = luminance;
    doc.materials.push_back(std::move(m));
    return *doc.materials.back();
}

// Requires a document whose scene_camera was set, as MakeDocument does.
scene::Object& Camera(scene::Document& doc) { return *doc.render_view->scene_camera; }

int32_t Render(RenderHost& host, scene::Document& doc, HBitmap& bitmap, render::IntersectorKind kind, HThread* thread) {
    render::RenderRequest request = render::InPlace(doc, bitmap);
    // A null thread is the header's default.
    request.thread = thread;
    request.intersector = kind;
    return host.Render(request);
}

std::array<int32_t, 3> Pixel(const HBitmap& bitmap, int32_t x, int32_t y) {
    // Zeroed first, so the three channels start at 0 before GetPixel fills them.
    std::array<int32_t, 3> p{};
    bitmap.GetPixel(x, y, p[0], p[1], p[2]);
    return p;
}

}  // namespace rh::test
