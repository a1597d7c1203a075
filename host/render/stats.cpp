#include "render/stats.h"

#include <algorithm>
#include <chrono>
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

size_t RenderStats::ThreadShard() {
    static std::atomic<size_t> next{0};
    thread_local size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shard;
}

void RenderStats::CountTraces(TraceKind kind, uint64_t n) {
    traces_[ThreadShard()].by_kind[size_t(kind)].fetch_add(n, std::memory_order_relaxed);
}

uint64_t RenderStats::Traces(TraceKind kind) const {
    uint64_t sum = 0;
    for (const auto& shard : traces_) sum += shard.by_kind[size_t(kind)].load(std::memory_order_relaxed);
    return sum;
}

void RenderStats::RecordRay(const TracedRay& ray) {
    RayShard& shard = rays_[ThreadShard()];
    std::lock_guard lock(shard.mutex);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    uint64_t order = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    shard.ring[shard.recorded % kRecentRays] = RayShard::Entry{order, ray};
    ++shard.recorded;
}

std::vector<TracedRay> RenderStats::RecentRays() const {
    std::vector<const RayShard::Entry*> entries;
    std::vector<std::unique_lock<std::mutex>> locks;
    for (const RayShard& shard : rays_) {
        locks.emplace_back(shard.mutex);
        uint64_t kept = std::min<uint64_t>(shard.recorded, kRecentRays);
        for (uint64_t s = shard.recorded - kept; s < shard.recorded; ++s)
            entries.push_back(&shard.ring[s % kRecentRays]);
    }
    // Oldest first across shards; within a shard its own sequence decides (the clock may tie).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RayShard::Entry* a, const RayShard::Entry* b) { return a->order < b->order; });
    size_t first = entries.size() > kRecentRays ? entries.size() - kRecentRays : 0;
    std::vector<TracedRay> rays;
    rays.reserve(entries.size() - first);
    for (size_t i = first; i < entries.size(); ++i) rays.push_back(entries[i]->ray);
    return rays;
}

int64_t RenderStats::UnmatchedInitRenders() const {
    return int64_t(init_renders_.load(std::memory_order_relaxed)) -
           int64_t(free_renders_.load(std::memory_order_relaxed));
}

void RenderStats::Reset() {
    for (auto& shard : traces_)
        for (auto& t : shard.by_kind) t.store(0);
    for (RayShard& shard : rays_) {
        std::lock_guard lock(shard.mutex);
        shard.recorded = 0;
    }
    overlaps_.store(0);
    init_renders_.store(0);
    free_renders_.store(0);
}

std::string RenderStats::Summary() const {
    std::ostringstream out;
    for (size_t k = 0; k < size_t(TraceKind::Count); ++k)
        out << "traces " << TraceKindName(TraceKind(k)) << ": " << Traces(TraceKind(k)) << "\n";
    out << "overlapping context uses: " << Overlaps() << "\n";
    out << "InitRender without FreeRender: " << UnmatchedInitRenders() << "\n";
    return out.str();
}

}  // namespace rh::render
