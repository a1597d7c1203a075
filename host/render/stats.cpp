#include "render/stats.h"

#include <sstream>

namespace rh::render {

const char* TraceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::Camera: return "camera";
        case TraceKind::Shadow: return "shadow";
        case TraceKind::Bounce: return "bounce";
        case TraceKind::Color: return "TraceColor";
        case TraceKind::ColorDirect: return "TraceColorDirect";
        case TraceKind::Count: break;
    }
    return "?";
}

void RenderStats::CountTraces(TraceKind kind, uint64_t n) {
    traces_[size_t(kind)].fetch_add(n, std::memory_order_relaxed);
}

uint64_t RenderStats::Traces(TraceKind kind) const { return traces_[size_t(kind)].load(std::memory_order_relaxed); }

void RenderStats::RecordRay(const TracedRay& ray) {
    std::lock_guard lock(mutex_);
    recent_.push_back(ray);
    if (recent_.size() > kRecentRays) recent_.pop_front();
}

std::vector<TracedRay> RenderStats::RecentRays() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

void RenderStats::RecordThreadName(const std::string& name) {
    std::lock_guard lock(mutex_);
    thread_names_.push_back(name);
}

std::vector<std::string> RenderStats::ThreadNames() const {
    std::lock_guard lock(mutex_);
    return thread_names_;
}

int64_t RenderStats::UnmatchedInitRenders() const {
    return int64_t(init_renders_.load(std::memory_order_relaxed)) - int64_t(free_renders_.load(std::memory_order_relaxed));
}

void RenderStats::Reset() {
    for (auto& t : traces_) t.store(0);
    overlaps_.store(0);
    init_renders_.store(0);
    free_renders_.store(0);
    std::lock_guard lock(mutex_);
    recent_.clear();
    thread_names_.clear();
}

std::string RenderStats::Summary() const {
    std::ostringstream out;
    for (size_t k = 0; k < size_t(TraceKind::Count); ++k)
        out << "traces " << TraceKindName(TraceKind(k)) << ": " << Traces(TraceKind(k)) << "\n";
    out << "overlapping context uses: " << Overlaps() << "\n";
    out << "InitRender without FreeRender: " << UnmatchedInitRenders() << "\n";
    for (const auto& name : ThreadNames()) out << "thread started: " << name << "\n";
    return out.str();
}

RenderStats& Stats() {
    static RenderStats* stats = new RenderStats;
    return *stats;
}

TableHooks& TestHooks() {
    static TableHooks* hooks = new TableHooks;
    return *hooks;
}

void ClearTableHooks() {
    TableHooks& h = TestHooks();
    h.initial_volume_data = nullptr;
    h.fail_bitmap_alloc.store(false);
    h.bitmaps_made.store(0);
    h.bitmap_free_calls.store(0);
    h.render_calls.store(0);
    h.render_returns.store(0);
    h.last_render_result.store(RENDERRESULT_OK);
}

}  // namespace rh::render
