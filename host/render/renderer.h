// RenderDocument: renders a document's frames on the calling thread (the controller) and N
// worker threads, calling the render settings' video posts at every phase and the materials'
// shaders around the samples.
//
// Per frame: the document time is set and evaluated, the scene is flattened and its
// acceleration structure built, then the phases nest
//   FRAMESEQUENCE > FRAME > SUBFRAME > RENDER > INNER
// each opened (video posts in list order) before the next. Shaders' InitRender run on the
// controller after RENDER opens; the contexts exist before INNER opens; workers start after
// INNER's open returns and are joined before it closes; FreeRender follows INNER's close.
// A non-zero answer of a video post, or a break of the watched thread, ends the render with
// that result (kResultUserBreak for a break); opened phases then close in reverse
// order, and every video post called to open a phase is called to close it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/handles.h"
#include "core/value.h"
#include "render/intersect/intersector.h"
#include "render/render_settings.h"

struct HBitmap;
struct HThread;
struct HVolumeData;

namespace rh::scene {
class Document;
}

namespace rh::render {
struct RenderScene;
class RenderController;
class RenderStats;
}  // namespace rh::render

// A running render: what VideoPostStruct::render points at.
struct HRender : rh::Tracked {
    // Among the handles of `doc`; what it observes goes to `stats`.
    HRender(rh::scene::Document& doc, rh::render::RenderStats& stats);
    ~HRender() override;

    const uint64_t id;  // unique in the process
    rh::scene::Document& doc;
    rh::render::RenderStats& stats() const { return stats_; }

    // The context of worker `index`, null past the last or between frames. [any-thread]
    HVolumeData* Context(int32_t index) const;
    int32_t ContextCount() const;

    // The frame being rendered; valid while the contexts exist.
    const rh::render::RenderScene* scene() const { return scene_.get(); }

private:
    friend class rh::render::RenderController;
    rh::render::RenderStats& stats_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<HVolumeData>> contexts_;
    std::unique_ptr<rh::render::RenderScene> scene_;
};

namespace rh::render {

// What a render answers (values ours where the application has none).
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultOutOfMemory = 1;
constexpr int32_t kResultAssetMissing = 2;  // a document or setting the render needs is missing
constexpr int32_t kResultUserBreak = 6;

// The video-post phases, in nesting order.
constexpr int32_t kPhaseFrameSequence = 1;
constexpr int32_t kPhaseFrame = 2;
constexpr int32_t kPhaseSubFrame = 3;
constexpr int32_t kPhaseRender = 4;
constexpr int32_t kPhaseInner = 5;

// RenderRequest::flags: both together render the document itself, not a copy.
constexpr int32_t kRenderExternal = 1;
constexpr int32_t kRenderNoDocumentClone = 2;

// Progress of a render: the fraction done, 0 to 1. [render-controller]
using ProgressHook = void (*)(void* priv, double fraction);

struct FrameInfo {
    int64_t number = 0;  // the frame at the document's fps
    Time time{0, 1};
    const HBitmap* bitmap = nullptr;
    const char* intersector = "";  // the one that traced the frame: "bvh", "embree"
};

struct RenderRequest {
    scene::Document* doc = nullptr;
    const Container* settings = nullptr;  // null: the document's render settings
    ProgressHook progress = nullptr;
    void* priv = nullptr;
    HBitmap* bitmap = nullptr;                   // null: an internal one (on_frame still sees it)
    int32_t flags = 0;                           // RENDERFLAGS_*
    HThread* thread = nullptr;                   // watched for a break; may be null
    std::optional<IntersectorKind> intersector;  // default: AutoIntersectorKind
    // After each frame that finished, with the picture of that frame. [render-controller]
    // False stops the render there, as a break does: the frames after it are not rendered.
    std::function<bool(const FrameInfo&)> on_frame;
};

// What a render of `doc` reads from `settings` (null: the document's render settings),
// the frames it renders among them.
RenderSettings ReadRenderSettings(const scene::Document& doc, const Container* settings);

// A render of `doc` itself, not of a copy, into `bitmap`: what a host does for a picture it
// was asked for.
RenderRequest InPlace(scene::Document& doc, HBitmap& bitmap);

// kResult*: OK, USERBREAK, OUTOFMEMORY (no memory or a picture past the bitmap limits),
// ASSETMISSING (no document, a frame size of 0 or less, a shader that failed to prepare).
// What the render observes goes to `stats`.
int32_t RenderDocument(const RenderRequest& request, RenderStats& stats);

}  // namespace rh::render
