/*
 * Each context's TraceLog counts traces and writes rays into a fixed ring without locks.
 * RenderStats keeps the live logs under a mutex and, on Detach, folds a log's counts and last rays
 * into its finished totals. It merges finished and live rays into the newest kRecentRays ordered
 * by stamp. Per-thread row stamps from MarkRow order rays across contexts; a thread with no stamp
 * reads the clock for each ray.
 */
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
        // Count is not a kind of trace, so it falls through to "?".
        case TraceKind::Count: break;
    }
    return "?";
}

namespace {

// 0 means this thread has marked no row.
thread_local uint64_t row_stamp = 0;

uint64_t Now() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace

void MarkRow() { row_stamp = Now(); }

void TraceLog::Record(uint64_t render_id, int32_t cpu, TraceKind kind, const Ray& ray, double maxdist, int32_t depth,
                      int32_t raybits) {
    // A relaxed load is enough because only the owning thread writes `recorded_`. The release
    // store publishes the entry before the new count that Collect's acquire load reads. Slot n %
    // 256 overwrites the oldest entry: n = 300 writes slot 44.
    const uint64_t n = recorded_.load(std::memory_order_relaxed);
    Entry& e = ring_[n % kRecentRays];
    e.stamp = row_stamp ? row_stamp : Now();
    e.sequence = n;
    e.ray.render_id = render_id;
    e.ray.cpu = cpu;
    e.ray.kind = kind;
    e.ray.ray = ray;
    e.ray.maxdist = maxdist;
    e.ray.depth = depth;
    e.ray.raybits = raybits;
    recorded_.store(n + 1, std::memory_order_release);
}

void RenderStats::Attach(TraceLog& log) {
    std::lock_guard lock(mutex_);
    live_.push_back(&log);
}

void RenderStats::Detach(TraceLog& log) {
    std::lock_guard lock(mutex_);
    live_.erase(std::remove(live_.begin(), live_.end(), &log), live_.end());
    // Counts are folded in before the early return, so a log that recorded no rays still adds its
    // counts.
    for (size_t k = 0; k < finished_.size(); ++k) finished_[k] += log.counts_[k].load(std::memory_order_relaxed);
    if (log.recorded_.load(std::memory_order_acquire) == 0) return;
    Collect(log, finished_rays_);
    KeepNewest(finished_rays_);
}

void RenderStats::RecordOverlapping(const TracedRay& ray) {
    std::lock_guard lock(mutex_);
    // Overlapping rays skip any log and go straight to the finished rays, stamped now.
    finished_rays_.push_back(Entry{Now(), 0, ray});
    KeepNewest(finished_rays_);
}

uint64_t RenderStats::Traces(TraceKind kind) const {
    std::lock_guard lock(mutex_);
    uint64_t sum = finished_[size_t(kind)];
    // Live counters are read relaxed while their threads may still be adding to them.
    for (const TraceLog* log : live_) sum += log->counts_[size_t(kind)].load(std::memory_order_relaxed);
    return sum;
}

void RenderStats::Collect(const TraceLog& log, std::vector<Entry>& into) {
    const uint64_t recorded = log.recorded_.load(std::memory_order_acquire);
    // For example, recorded = 300 keeps 256 entries: s runs from 44 to 299, which reads slots
    // 44..255 and then 0..43, oldest first.
    const uint64_t kept = std::min<uint64_t>(recorded, kRecentRays);
    for (uint64_t s = recorded - kept; s < recorded; ++s) into.push_back(log.ring_[s % kRecentRays]);
}

// Oldest first by stamp; rays of one stamp keep the order they were collected in (a log's own
// sequence, then the order of the logs).
void RenderStats::KeepNewest(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.stamp < b.stamp; });
    // The oldest entries are dropped from the front, keeping the last kRecentRays.
    if (entries.size() > kRecentRays) entries.erase(entries.begin(), entries.end() - std::ptrdiff_t(kRecentRays));
}

std::vector<TracedRay> RenderStats::RecentRays() const {
    std::vector<Entry> entries;
    {
        std::lock_guard lock(mutex_);
        entries = finished_rays_;
        for (const TraceLog* log : live_) Collect(*log, entries);
    }
    // The sort runs after the lock is released, on a private copy.
    KeepNewest(entries);
    std::vector<TracedRay> rays;
    rays.reserve(entries.size());
    for (const Entry& e : entries) rays.push_back(e.ray);
    return rays;
}

int64_t RenderStats::UnmatchedInitRenders() const {
    return int64_t(init_renders_.load(std::memory_order_relaxed)) -
           int64_t(free_renders_.load(std::memory_order_relaxed));
}

void RenderStats::Reset() {
    std::lock_guard lock(mutex_);
    finished_.fill(0);
    finished_rays_.clear();
    // Zeroing `recorded_` empties the live rings for RecentRays; the recording flags are left as
    // they are.
    for (TraceLog* log : live_) {
        for (auto& count : log->counts_) count.store(0, std::memory_order_relaxed);
        log->recorded_.store(0, std::memory_order_relaxed);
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
