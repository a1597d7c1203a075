/*
 * Renders a document's frames on the calling thread and a pool of worker threads, reporting
 * through video posts, shaders, progress and frame hooks. RenderDocument picks the document or a
 * clone, reads the settings, sizes the bitmap and hands all of it to a RenderController. For each
 * frame the controller sets and evaluates the document time, builds a RenderScene and stores it in
 * its HRender, opens nested phases through Phases, prepares shaders, makes one context per worker
 * and lets workers claim rows through an atomic counter. Phases keeps a stack of opened phases so
 * every video post that was called to open a phase is called to close it, whatever result ends the
 * render.
 */
#include "render/renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/thread.h"
#include "core/thread_role.h"
#include "render/bitmap.h"
#include "render/render_scene.h"
#include "render/render_settings.h"
#include "render/shading.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "scene/scene.h"

namespace {
// fetch_add hands every HRender a distinct id, starting at 1.
std::atomic<uint64_t> next_render_id{1};
}

HRender::HRender(rh::scene::Document& d, rh::render::RenderStats& stats)
    : rh::Tracked(d.handles(), rh::Kind::Render), id(next_render_id.fetch_add(1)), doc(d), stats_(stats) {}

HRender::~HRender() = default;

// contexts_ is emptied after each frame's INNER phase, so between frames every index answers null.
HVolumeData* HRender::Context(int32_t index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || size_t(index) >= contexts_.size()) return nullptr;
    return contexts_[size_t(index)].get();
}

int32_t HRender::ContextCount() const {
    std::lock_guard lock(mutex_);
    return int32_t(contexts_.size());
}

namespace rh::render {

namespace {

// The greatest time among the last keys of all animation tracks; 0 when there are none, and never
// below 0.
double LastKeyTime(const scene::Document& doc) {
    double last = 0.0;
    for (const auto& o : doc.objects)
        for (const auto& channel : o->animation)
            if (!channel.track.keys.empty()) last = std::max(last, channel.track.keys.back().time);
    return last;
}

// The video posts called at each phase, and which of them opened which phase.
class Phases {
public:
    Phases(std::vector<module::PluginNode*> videoposts, HRender& render, scene::Document& doc)
        : videoposts_(std::move(videoposts)), render_(render), doc_(doc) {}

    // Opens `phase` in list order; stops at the first answer other than kResultOk.
    int32_t Open(int32_t phase, const Time& time) {
        // called counts the video posts reached, including one that failed: with three video posts
        // and the second answering an error, called is 2 and closing calls both.
        Opened opened{phase, time, 0};
        int32_t result = kResultOk;
        for (module::PluginNode* vp : videoposts_) {
            ++opened.called;
            result = Call(*vp, phase, true, time, kResultOk);
            if (result != kResultOk) break;
        }
        // Pushed even when a video post failed, so that CloseDownTo still closes the posts that
        // were called.
        stack_.push_back(opened);
        return result;
    }

    // Closes the innermost open phase; an answer other than OK replaces an OK result.
    void Close(int32_t& result) {
        if (stack_.empty()) return;
        Opened opened = stack_.back();
        stack_.pop_back();
        // Closing calls the posts in the same order as opening, passing the result so far as their
        // error.
        for (size_t i = 0; i < opened.called; ++i) {
            int32_t r = Call(*videoposts_[i], opened.phase, false, opened.time, result);
            // Only the first failing answer replaces an OK result; an earlier failure is never
            // overwritten.
            if (result == kResultOk && r != kResultOk) result = r;
        }
    }

    void CloseDownTo(size_t depth, int32_t& result) {
        while (stack_.size() > depth) Close(result);
    }
    size_t depth() const { return stack_.size(); }

private:
    struct Opened {
        int32_t phase;
        Time time;
        size_t called;  // video posts called to open it
    };

    int32_t Call(module::PluginNode& vp, int32_t phase, bool open, const Time& time, int32_t error) {
        module::VideoPostStruct vps{};
        vps.vp = phase;
        vps.open = open ? 1 : 0;
        vps.render = &render_;
        vps.doc = &doc_;
        vps.time = time;
        vps.error = error;
        return vp.Execute(vps);
    }

    std::vector<module::PluginNode*> videoposts_;
    HRender& render_;
    scene::Document& doc_;
    std::vector<Opened> stack_;
};

}  // namespace

// Drives one RenderDocument call on the calling thread.
class RenderController {
public:
    RenderController(const RenderRequest& request, scene::Document& doc, const RenderSettings& settings,
                     HBitmap& bitmap, RenderStats& stats)
        : request_(request),
          doc_(doc),
          settings_(settings),
          bitmap_(bitmap),
          stats_(stats),
          render_(doc, stats),
          phases_(VideoPosts(doc), render_, doc) {}

    int32_t Run() {
        core::ThreadRoleScope role(core::ThreadRole::RenderController);
        // frames always holds at least one time, so frames[0] exists; FRAMESEQUENCE opens once,
        // with the first frame's time.
        int32_t result = Break() ? kResultUserBreak : phases_.Open(kPhaseFrameSequence, settings_.frames[0]);
        for (size_t f = 0; f < settings_.frames.size() && result == kResultOk; ++f) {
            result = RenderFrame(f);
            // The frame number is taken at the document's fps; false from on_frame ends the loop
            // as a break does.
            if (result == kResultOk && request_.on_frame &&
                !request_.on_frame(
                    FrameInfo{FrameNumber(settings_.frames[f], doc_.fps), settings_.frames[f], &bitmap_}))
                result = kResultUserBreak;
        }
        // Closes whatever is still open, FRAMESEQUENCE included; after a break before the first
        // Open the stack is empty and nothing is called.
        phases_.CloseDownTo(0, result);
        return result;
    }

private:
    // Null entries in the render data's list are skipped.
    static std::vector<module::PluginNode*> VideoPosts(scene::Document& doc) {
        std::vector<module::PluginNode*> list;
        if (doc.render_data)
            for (auto& vp : doc.render_data->videoposts)
                if (vp) list.push_back(vp.get());
        return list;
    }

    bool Break() const { return request_.thread && request_.thread->TestBreak(); }

    int32_t OpenPhase(int32_t phase, const Time& time) {
        if (Break()) return kResultUserBreak;
        return phases_.Open(phase, time);
    }

    // The scene is built before the lock is taken, so building never holds the mutex that Context
    // and ContextCount use; on out of memory no phase of this frame has been opened.
    int32_t RenderFrame(size_t index) {
        const Time& time = settings_.frames[index];
        doc_.time = time;
        doc_.ExecutePasses();
        int32_t result = kResultOk;
        try {
            auto scene = RenderScene::Build(doc_, settings_, request_.intersector);
            std::lock_guard lock(render_.mutex_);
            render_.scene_ = std::move(scene);
        } catch (const std::bad_alloc&) {
            return kResultOutOfMemory;
        }
        // Only this frame's phases close here: with FRAMESEQUENCE at depth 1, CloseDownTo(1)
        // closes RENDER, SUBFRAME and FRAME.
        size_t base = phases_.depth();
        for (int32_t phase : {kPhaseFrame, kPhaseSubFrame, kPhaseRender}) {
            result = OpenPhase(phase, time);
            if (result != kResultOk) break;
        }
        if (result == kResultOk) result = RenderInner(index, time);
        phases_.CloseDownTo(base, result);
        return result;
    }

    // Shaders prepared, contexts made, INNER opened, samples taken; everything undone again.
    int32_t RenderInner(size_t frame_index, const Time& time) {
        // prepared lists every shader whose InitRender was called, the failing one included, so
        // each gets FreeRender.
        std::vector<module::PluginNode*> prepared;
        int32_t result = kResultOk;
        {
            core::ThreadRoleScope setup(core::ThreadRole::RenderSetup);
            result = InitShaders(time, prepared);
        }
        if (result == kResultOk) {
            try {
                MakeContexts();
            } catch (const std::bad_alloc&) {
                result = kResultOutOfMemory;
            }
        }
        if (result == kResultOk) {
            size_t base = phases_.depth();
            result = OpenPhase(kPhaseInner, time);
            if (result == kResultOk) result = RunWorkers(frame_index);
            phases_.CloseDownTo(base, result);
        }
        {
            // Cleared only after the workers are joined and INNER is closed, and before FreeRender
            // runs.
            std::lock_guard lock(render_.mutex_);
            render_.contexts_.clear();
        }
        core::ThreadRoleScope release(core::ThreadRole::RenderSetup);
        // Shaders are released in reverse order of preparation.
        for (auto it = prepared.rbegin(); it != prepared.rend(); ++it) {
            (*it)->FreeRender();
            stats_.CountFreeRender();
        }
        return result;
    }

    // Only the color and luminance channels of worn materials are prepared; the set of worn
    // materials makes a material worn by many objects count once.
    int32_t InitShaders(const Time& time, std::vector<module::PluginNode*>& prepared) {
        module::InitRenderStruct irs{};
        irs.time = time;
        irs.doc = &doc_;
        irs.thread_count = settings_.threads;
        // As in the application, a material that no object wears is never rendered: its
        // shaders are not prepared (a portal in an unused material starts no render).
        std::unordered_set<const scene::Material*> worn;
        for (const auto& object : doc_.objects)
            if (object->material) worn.insert(object->material);
        for (auto& material : doc_.materials) {
            if (!worn.count(material.get())) continue;
            for (scene::MaterialChannel* channel : {&material->color, &material->luminance}) {
                if (!channel->shader) continue;
                if (Break()) return kResultUserBreak;
                prepared.push_back(channel->shader.get());
                stats_.CountInitRender();
                int32_t r = channel->shader->InitRender(irs);
                // Out of memory maps to kResultOutOfMemory; any other failing answer maps to
                // kResultAssetMissing.
                if (r != module::kInitRenderOk)
                    return r == module::kInitRenderOutOfMemory ? kResultOutOfMemory : kResultAssetMissing;
            }
        }
        return kResultOk;
    }

    // Context i belongs to Worker i; the list is built without the lock and swapped in under it.
    void MakeContexts() {
        int32_t raybits = settings_.global_illumination ? kRayBitGi : 0;
        std::vector<std::unique_ptr<HVolumeData>> contexts;
        for (int32_t i = 0; i < settings_.threads; ++i)
            contexts.push_back(std::make_unique<HVolumeData>(render_.handles(), &render_, i, raybits));
        std::lock_guard lock(render_.mutex_);
        render_.contexts_ = std::move(contexts);
    }

    // Each fetch_add hands out a distinct row; stop_ is checked once per row, so a break ends a
    // worker at its next row and a row already started finishes.
    void Worker(int32_t index, size_t frame_index) {
        core::ThreadRoleScope role(core::ThreadRole::RenderWorker);
        std::string name = "rh worker " + std::to_string(index);
        core::SetCurrentThreadName(name);
        HVolumeData& vd = *render_.Context(index);
        ContextUse use(vd);
        const RenderScene& scene = *render_.scene();
        const int32_t w = settings_.width, h = settings_.height, spp = settings_.samples;
        ShadeOptions options;
        options.indirect = scene.global_illumination;
        // Pixel keys derive from the frame index and the pixel's position alone, so the sample
        // pattern does not depend on which thread renders a row.
        uint64_t frame_key = MixBits(uint64_t(frame_index) + 0x51ed270b27cbd2e7ULL);
        for (;;) {
            int32_t y = next_row_.fetch_add(1);
            if (y >= h || stop_.load(std::memory_order_relaxed)) break;
            MarkRow();
            for (int32_t x = 0; x < w; ++x) {
                // y fills the high 32 bits and x the low ones, so every pixel of a frame gets its
                // own key.
                uint64_t pixel_key = MixBits(frame_key ^ (uint64_t(uint32_t(y)) << 32 | uint32_t(x)));
                const Sampler::PixelStrata strata = Sampler::Strata(spp, pixel_key);
                Vec3 sum{0, 0, 0};
                for (int32_t s = 0; s < spp; ++s) {
                    double dx, dy;
                    vd.sampler.PixelOffset(s, strata, dx, dy);
                    TraceRay ray;
                    ray.origin = scene.camera.mg.off;
                    ray.dir = scene.camera.Direction(x + dx, y + dy, w, h);
                    Vec3 c = TraceRadiance(scene, &vd, ray, options, nullptr);
                    sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
                }
                // The pixel is the mean of its spp samples.
                double inv = 1.0 / spp;
                bitmap_.SetPixel(x, y, Vec3{sum.x * inv, sum.y * inv, sum.z * inv});
            }
            vd.log.Count(TraceKind::Camera, uint64_t(w) * uint64_t(spp));  // once a row, not once a ray
            {
                // rows_done_ and workers_done_ are read by the controller, so they change only
                // under progress_mutex_.
                std::lock_guard lock(progress_mutex_);
                ++rows_done_;
            }
            progress_cv_.notify_one();
        }
        {
            // Counted at every exit, stopped or not, so RunWorkers' wait always ends.
            std::lock_guard lock(progress_mutex_);
            ++workers_done_;
        }
        progress_cv_.notify_one();
    }

    int32_t RunWorkers(size_t frame_index) {
        // Shared counters are reset before any worker starts, since the same controller runs every
        // frame.
        next_row_.store(0);
        stop_.store(false);
        rows_done_ = 0;
        workers_done_ = 0;
        std::vector<std::thread> workers;
        int32_t result = kResultOk;
        try {
            for (int32_t i = 0; i < settings_.threads; ++i)
                workers.emplace_back([this, i, frame_index] { Worker(i, frame_index); });
        } catch (const std::system_error&) {
            stop_.store(true);
            result = kResultOutOfMemory;
        }
        const size_t started = workers.size();
        const double frames = double(settings_.frames.size());
        std::unique_lock lock(progress_mutex_);
        while (workers_done_ < started) {
            // The timed wait wakes at least every 10 ms to poll for a break and report progress
            // even when no row finishes.
            progress_cv_.wait_for(lock, std::chrono::milliseconds(10));
            if (result == kResultOk && Break()) {
                stop_.store(true);
                result = kResultUserBreak;
            }
            if (request_.progress) {
                // Frame 1 of 4 with 120 of 240 rows done gives (1 + 0.5) / 4 = 0.375.
                double fraction = (double(frame_index) + double(rows_done_) / settings_.height) / frames;
                // Unlocked around the hook, so workers can count rows without waiting on it.
                lock.unlock();
                request_.progress(request_.priv, fraction);
                lock.lock();
            }
        }
        lock.unlock();
        for (auto& t : workers) t.join();
        // A break that came while the last rows were finishing still counts.
        if (result == kResultOk && Break()) result = kResultUserBreak;
        return result;
    }

    const RenderRequest& request_;
    scene::Document& doc_;
    const RenderSettings& settings_;
    HBitmap& bitmap_;
    RenderStats& stats_;
    HRender render_;
    Phases phases_;

    std::atomic<int32_t> next_row_{0};
    std::atomic<bool> stop_{false};
    std::mutex progress_mutex_;
    std::condition_variable progress_cv_;
    int32_t rows_done_ = 0;
    size_t workers_done_ = 0;
};

// Sets both flags, so RenderDocument renders `doc` itself rather than a clone.
RenderRequest InPlace(scene::Document& doc, HBitmap& bitmap) {
    RenderRequest request;
    request.doc = &doc;
    request.bitmap = &bitmap;
    request.flags = kRenderExternal | kRenderNoDocumentClone;
    return request;
}

RenderSettings ReadRenderSettings(const scene::Document& doc, const Container* settings) {
    Container none;
    // Settings come from `settings` when given, else the document's render data, else an empty
    // container, which gives every default.
    const Container& c = settings ? *settings : doc.render_data ? doc.render_data->data.data : none;
    return ReadRenderSettings(c, doc.fps, doc.time, LastKeyTime(doc));
}

int32_t RenderDocument(const RenderRequest& request, RenderStats& stats) {
    if (!request.doc) return kResultAssetMissing;
    // Copying the document, and freeing the copy, is set-up work: shader nodes are made and
    // destroyed through their plug-ins.
    core::ThreadRoleScope setup(core::ThreadRole::RenderSetup);
    try {
        std::unique_ptr<scene::Document> copy;
        scene::Document* doc = request.doc;
        const int32_t in_place = kRenderExternal | kRenderNoDocumentClone;
        // Both flags are needed; either one alone still renders a clone.
        if ((request.flags & in_place) != in_place) {
            copy = request.doc->Clone();
            if (!copy) return kResultOutOfMemory;
            doc = copy.get();
        }
        RenderSettings settings = ReadRenderSettings(*doc, request.settings);
        // A non-positive size fails before any bitmap is touched.
        if (settings.width <= 0 || settings.height <= 0) return kResultAssetMissing;

        HBitmap local(doc->handles());
        HBitmap& bitmap = request.bitmap ? *request.bitmap : local;
        if (bitmap.width() != settings.width || bitmap.height() != settings.height) {
            // An initialised bitmap keeps its depth; an uninitialised one (width 0) gets 24.
            int32_t depth = bitmap.width() > 0 ? bitmap.depth() : 24;
            if (bitmap.Init(settings.width, settings.height, depth) != kImageOk) return kResultOutOfMemory;
        }
        // The controller, declared after `copy`, is destroyed first, so its HRender goes before
        // the cloned document.
        RenderController controller(request, *doc, settings, bitmap, stats);
        return controller.Run();
    } catch (const std::bad_alloc&) {
        return kResultOutOfMemory;
    }
}

}  // namespace rh::render
