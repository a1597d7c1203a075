/*
 * Drives one module through its whole life around a portal render and judges the result.
 * RunPortalLifecycle first renders the referenced scene on its own, then loads, inits and starts
 * the module and finds its first shader with a file-name parameter. It renders a clone of a
 * generated portal scene that carries a Probe video post; the probe records live renders and nodes
 * when the inner phase opens. From those counts it derives the expected Portal and compares it
 * with what Classify reads from the picture. Verdict keeps the first failed check, and the
 * allocation, leak and handle checks run after unload.
 */
#include "validate/portal_lifecycle.h"

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "render/bitmap.h"
#include "table/host.h"

namespace rh::validate {

namespace {

// What the host sees when the main render's inner phase opens: the shaders are prepared then,
// and nothing of the preparation has been released yet.
struct InnerPhase {
    // The counters are atomics because the probe writes them from inside the render, while
    // RunPortalLifecycle reads them after it returns.
    explicit InnerPhase(HandleRegistry& h) : handles(h) {}
    HandleRegistry& handles;
    std::atomic<bool> seen{false};
    std::atomic<size_t> renders{0};  // live renders, the main one included
    std::atomic<size_t> nodes{0};    // live nodes
};

// A host-side video post that looks at the host when the inner phase opens.
struct Probe {
    // Stays null until RunPortalLifecycle links the node; a probe without a watch records nothing.
    InnerPhase* watch = nullptr;
};

void* ProbeAllocate() { return new Probe; }

struct ProbeEntries : module::PluginEntries {
    void Free(void* data) const override { delete static_cast<Probe*>(data); }
    int32_t Execute(void* data, HNode*, module::VideoPostStruct& vps) const override {
        auto* probe = static_cast<Probe*>(data);
        // Only the opening of the inner phase is recorded; every call, recorded or not, answers
        // kResultOk, so the probe never ends the render.
        if (probe->watch && vps.vp == render::kPhaseInner && vps.open) {
            // Counted at that moment: the main render plus any referenced render still held open
            // by a capture.
            probe->watch->renders = probe->watch->handles.LiveCount(Kind::Render);
            probe->watch->nodes = probe->watch->handles.LiveCount(Kind::Node);
            probe->watch->seen = true;
        }
        return render::kResultOk;
    }
};

// Built as a local and never added to the host's plug-in registry; its node is created straight
// from it.
struct ProbePlugin : HPlugin {
    explicit ProbePlugin(HandleRegistry& handles) : HPlugin(handles) {
        type = module::kPluginVideoPost;
        id = 0x7fff0001;  // ours, never registered
        name = "validate probe";
        allocator = &ProbeAllocate;
        entries = std::make_unique<ProbeEntries>();
    }
};

// The colour every pixel has, or none when they differ.
bool Uniform(const HBitmap& bitmap, int32_t& r, int32_t& g, int32_t& b) {
    // An empty bitmap is never uniform, so Classify answers None for it.
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return false;
    bitmap.GetPixel(0, 0, r, g, b);
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x) {
            int32_t pr, pg, pb;
            bitmap.GetPixel(x, y, pr, pg, pb);
            if (pr != r || pg != g || pb != b) return false;
        }
    return true;
}

Portal Classify(const HBitmap& picture, const HBitmap* direct) {
    // Traced needs the whole pixel buffer to equal the direct render's exactly, which holds only
    // when both are the same size, e.g. 8 x 8 against 8 x 8.
    if (direct && picture.linear() == direct->linear()) return Portal::Traced;
    int32_t r, g, b;
    if (Uniform(picture, r, g, b)) {
        // A uniform colour that is neither pure white nor pure black, such as a background, falls
        // through to None.
        if (r == 255 && g == 255 && b == 255) return Portal::White;
        if (r == 0 && g == 0 && b == 0) return Portal::Black;
    }
    return Portal::None;
}

// Collects the first failed check; later ones add nothing.
struct Verdict {
    std::string failure;
    void Check(bool ok, const std::string& what) {
        // Failure stays empty only while every check holds; the report's ok is read from that.
        if (!ok && failure.empty()) failure = what;
    }
};

}  // namespace

const char* PortalName(Portal portal) {
    switch (portal) {
        case Portal::None: return "no picture";
        case Portal::Traced: return "traced";
        case Portal::White: return "white";
        case Portal::Black: return "black";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

bool FindPortalShader(const module::PluginRegistry& plugins, const module::Module& owner, int32_t& shader_id,
                      int32_t& filename_param) {
    // The first match in the registry's order wins: a shader owned by this module whose
    // description has a file-name-typed parameter.
    for (const HPlugin* p : plugins.All()) {
        if (p->owner != &owner || p->type != module::kPluginShader || !p->description) continue;
        for (const module::Parameter& param : p->description->params)
            if (param.dtype == module::kDtypeFilename) {
                shader_id = p->id;
                filename_param = param.id;
                return true;
            }
    }
    return false;
}

std::string ReferenceSceneText() {
    // The 64 x 64 size is overridden by options.size when RunPortalLifecycle loads this as the
    // reference.
    return R"({"fps": 30,
 "render": {"width": 64, "height": 64, "background": [0.1, 0.2, 0.3]},
 "materials": [{"name": "red", "color": [1, 0.2, 0.1]}],
 "objects": [
  {"kind": "camera", "name": "Cam", "position": [0, 0, -5]},
  {"kind": "point_light", "name": "L", "position": [3, 3, -4]},
  {"kind": "sphere", "name": "Ball", "radius": 1.2, "material": "red"},
  {"kind": "box", "name": "Crate", "position": [1.5, -1, 1], "size": [1, 1, 1]}],
 "view": {"scene_camera": "Cam"}}
)";
}

std::string PortalSceneText(int32_t shader_id, int32_t filename_param, const std::string& reference, int32_t size,
                            int32_t threads) {
    using Json = nlohmann::json;
    // Parameter values are keyed by the parameter id as a string.
    Json shader = {{"plugin", shader_id}, {"parameters", {{std::to_string(filename_param), reference}}}};
    Json scene = {
        {"fps", 30},
        {"render", {{"width", size}, {"height", size}, {"threads", threads}}},
        {"materials", Json::array({{{"name", "portal"}, {"color", nullptr}, {"luminance", {{"shader", shader}}}}})},
        {"objects",
         Json::array({{{"kind", "camera"}, {"name", "Cam"}, {"position", {0, 0, -1}}},
                      {{"kind", "plane"}, {"name", "Quad"}, {"width", 1}, {"height", 1}, {"material", "portal"}}})},
        {"view", {{"scene_camera", "Cam"}}}};
    return scene.dump(1);
}

LifecycleReport RunPortalLifecycle(Host& host, const LifecycleOptions& options) {
    LifecycleReport report;
    Verdict verdict;
    module::ModuleRegistry& registry = host.modules();
    HandleRegistry& handles = host.handles();
    // Clears modules and observations so every count below belongs to this run.
    registry.EndAll();
    host.Reset();

    // The referenced scene as a direct render shows it, before the module is there at all.
    std::unique_ptr<HBitmap> direct;
    if (!options.reference.empty()) {
        std::string error;
        auto reference = scene::LoadScene(handles, options.reference, scene::LoadOptions{}, &error);
        if (reference) {
            // The reference is rendered at the portal's size so that Classify can compare the two
            // buffers byte for byte.
            reference->render_data->data.data.SetLong(scene::kSettingWidth, options.size);
            reference->render_data->data.data.SetLong(scene::kSettingHeight, options.size);
            direct = std::make_unique<HBitmap>(handles);
            // A failed direct render leaves direct null, after which Traced can never be seen.
            if (host.Render(render::InPlace(*reference, *direct)) != render::kResultOk) direct.reset();
        }
    }
    // The direct render's statistics are dropped, and the fault is armed only afterwards, so it
    // falls on the module's allocations.
    host.Reset();
    if (options.fail_nth > 0) host.memory().FailNth(options.fail_nth);
    const size_t nodes_before = handles.LiveCount(Kind::Node);

    std::string error;
    module::Module* module = registry.Load(options.module, error);
    if (!module) {
        report.detail = "cannot load the module: " + error;
        return report;
    }
    const int32_t init = module->Init();
    // Without an init answer of 1, the module gets no message or start, and no shader is searched
    // for.
    verdict.Check(init == 1, "the init call answered " + std::to_string(init));
    if (init == 1) {
        module->SendMessage(module::kMessageInitResources);
        module->Start();
    }

    std::string summary;
    int32_t filename_param = 0;
    if (init == 1 && FindPortalShader(host.plugins(), *module, report.shader_id, filename_param)) {
        // Both outlive the documents that hold the probe's node.
        ProbePlugin probe_plugin(handles);
        InnerPhase inner(handles);
        std::string scene_error;
        auto doc = scene::LoadSceneText(
            handles,
            PortalSceneText(report.shader_id, filename_param, options.reference, options.size, options.threads),
            "portal.scene.json", scene::LoadOptions::Registered(host.plugins()), &scene_error);
        std::unique_ptr<scene::Document> copy = doc ? doc->Clone() : nullptr;
        if (!doc) {
            // A refusal must carry a reason; expected and seen stay None.
            verdict.Check(!scene_error.empty(), "the portal scene was refused without a reason");
            summary = "portal scene refused: " + scene_error;
        } else if (!copy) {
            summary = "the portal scene could not be copied";
        } else {
            // The copy is rendered in place, as a host renders a copy of the document.
            auto probe = module::PluginNode::Create(handles, probe_plugin);
            static_cast<Probe*>(probe->instance())->watch = &inner;
            copy->render_data->videoposts.push_back(std::move(probe));
            // Taken after the probe node exists, so any growth during the render is nodes the
            // render created, such as a document the shader loaded.
            const size_t nodes_at_start = handles.LiveCount(Kind::Node);

            HBitmap picture(handles);
            const int32_t result = host.Render(render::InPlace(*copy, picture));
            verdict.Check(result == render::kResultOk, "the render answered " + std::to_string(result));
            verdict.Check(inner.seen, "the inner phase never opened");

            // A second live render is the referenced one, held open: the samples trace it.
            // Else a document the shader loaded shows as nodes the main scene does not have.
            if (inner.renders >= 2)
                report.expected = Portal::Traced;
            else if (inner.nodes > nodes_at_start)
                report.expected = Portal::Black;
            else
                report.expected = Portal::White;
            // A failed render counts as no picture, whatever the bitmap holds.
            report.seen = result == render::kResultOk ? Classify(picture, direct.get()) : Portal::None;
            verdict.Check(report.expected != Portal::Traced || direct != nullptr,
                          "the referenced scene was traced but renders on its own to nothing");
            verdict.Check(report.seen == report.expected, std::string("the picture is ") + PortalName(report.seen) +
                                                              " where the host saw " + PortalName(report.expected));
            // Both trace kinds are summed: an 8-pixel square expects exactly 64 traces when
            // Traced, and none otherwise.
            const uint64_t traces =
                host.stats().Traces(render::TraceKind::Color) + host.stats().Traces(render::TraceKind::ColorDirect);
            const uint64_t pixels = uint64_t(options.size) * uint64_t(options.size);
            verdict.Check(
                report.expected == Portal::Traced ? traces == pixels : traces == 0,
                std::to_string(traces) + " traces through captured contexts for " + std::to_string(pixels) + " pixels");
            summary = std::string(PortalName(report.seen));
        }
        // These run whether or not the scene loaded, before the documents are freed.
        verdict.Check(host.stats().UnmatchedInitRenders() == 0, "InitRender without FreeRender");
        verdict.Check(host.stats().Overlaps() == 0, "a render context was used by two threads at once");
        verdict.Check(handles.LiveCount(Kind::Render) == 0, "a render is still running after the main one");
        verdict.Check(handles.LiveCount(Kind::Thread) == 0, "a module thread is alive after the render");
        // The copy goes before the original, and both before the probe plug-in and inner leave
        // scope.
        copy.reset();
        doc.reset();
    } else {
        summary = "no shader with a scene-file parameter";
    }

    // Read before Unload, which reports leaks as text that is empty when nothing is left.
    report.allocations = host.memory().RequestCount();
    const uint64_t failed = host.memory().FailedCount();
    const size_t violations = host.violations().Count();
    const std::vector<std::string> violation_lines = host.violations().Lines();
    const std::string leaks = registry.Unload(module);
    // The injected fault is armed through the unload and cleared only after it.
    host.memory().ClearFaults();
    verdict.Check(violations == 0,
                  "handle or thread check failed: " + (violation_lines.empty() ? std::string() : violation_lines[0]));
    verdict.Check(leaks.empty() && host.memory().LiveCount() == 0, "blocks live after the end: " + leaks);
    verdict.Check(handles.LiveCount(Kind::Node) == nodes_before, "host nodes left behind");
    // The fault must be hit once when the module made at least fail_nth requests, else never:
    // fail_nth 5 with 3 allocations expects 0.
    verdict.Check(options.fail_nth == 0 || failed == (options.fail_nth <= report.allocations ? 1u : 0u),
                  "the injected fault was hit " + std::to_string(failed) + " times");

    report.ok = verdict.failure.empty();
    // Detail is the summary with the allocation count on success, else the first failure.
    report.detail =
        report.ok ? summary + ", " + std::to_string(report.allocations) + " module allocations" : verdict.failure;
    return report;
}

}  // namespace rh::validate
