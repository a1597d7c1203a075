// What the host observes of its renders: counters of traces by kind, the last rays traced
// through the function table with the context that traced them, and the contract counters
// (overlapping use of one context, InitRender without FreeRender). Tests and the validator
// read them; the command line prints the counters with --stats. The last rays are kept only
// when asked for (RecordRecentRays): only tests read them, and every trace would pay for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "render/trace_records.h"

namespace rh::render {

enum class TraceKind { Camera, Shadow, Bounce, Color, ColorDirect, Count };
const char* TraceKindName(TraceKind kind);

// One ray handed to TraceColor or TraceColorDirect.
struct TracedRay {
    uint64_t render_id = 0;  // the render the context belongs to
    int32_t cpu = 0;         // the context's worker index
    TraceKind kind = TraceKind::Color;
    Ray ray{};
    double maxdist = 0.0;
    int32_t depth = 0;
    int32_t raybits = 0;
};

// What one render context traced: counters by kind and its last rays. Only the thread using
// the context writes to it, so a trace costs a few stores to memory no other thread writes:
// no lock, no shared counter, no clock. The renderer stamps each row it starts (MarkRow), which
// orders the rays of different contexts; a trace outside a render worker reads the clock itself.
class TraceLog {
public:
    static constexpr size_t kRecentRays = 256;

    void Count(TraceKind kind, uint64_t n = 1) { counts_[size_t(kind)].fetch_add(n, std::memory_order_relaxed); }
    // Whether the rays traced through this context are to be recorded.
    bool recording() const { return recording_.load(std::memory_order_relaxed); }
    // Written in place: a ray's record is a few hundred bytes.
    void Record(uint64_t render_id, int32_t cpu, TraceKind kind, const Ray& ray, double maxdist, int32_t depth,
                int32_t raybits);

private:
    friend class RenderStats;
    struct Entry {
        uint64_t stamp;  // the row's (or the call's) steady-clock nanoseconds
        uint64_t sequence;
        TracedRay ray;
    };
    std::array<std::atomic<uint64_t>, size_t(TraceKind::Count)> counts_{};
    std::atomic<bool> recording_{false};  // set by RenderStats::RecordRecentRays
    std::atomic<uint64_t> recorded_{0};   // entries ever written; the ring holds the last kRecentRays
    std::array<Entry, kRecentRays> ring_{};
};

// Stamps the rays the calling render worker traces from now on with the current time.
void MarkRow();

// The statistics of every render of a host: the logs of live contexts, and what the logs of
// finished ones left when their context went.
class RenderStats {
public:
    static constexpr size_t kRecentRays = TraceLog::kRecentRays;

    // A context's log joins while the context lives; Detach adds it to the totals.
    void Attach(TraceLog& log);
    void Detach(TraceLog& log);

    uint64_t Traces(TraceKind kind) const;
    // Off at first: RecentRays is then empty. Applies to live contexts at once (their next
    // trace) and to every context made later; Reset leaves it as it is.
    void RecordRecentRays(bool on);
    bool recording_recent_rays() const { return recording_.load(std::memory_order_relaxed); }
    std::vector<TracedRay> RecentRays() const;  // oldest first, of the rays recorded

    // A ray traced through a context that another thread was using.
    void RecordOverlapping(const TracedRay& ray);
    // Another thread traced through a context while it was in use.
    void CountOverlap() { overlaps_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Overlaps() const { return overlaps_.load(std::memory_order_relaxed); }

    void CountInitRender() { init_renders_.fetch_add(1, std::memory_order_relaxed); }
    void CountFreeRender() { free_renders_.fetch_add(1, std::memory_order_relaxed); }
    // InitRender calls that no FreeRender followed.
    int64_t UnmatchedInitRenders() const;

    void Reset();
    // Human-readable lines for --stats.
    std::string Summary() const;

private:
    using Entry = TraceLog::Entry;
    // Read while no thread writes to the log: after the render, or between a held render's traces.
    static void Collect(const TraceLog& log, std::vector<Entry>& into);
    static void KeepNewest(std::vector<Entry>& entries);

    mutable std::mutex mutex_;
    std::vector<TraceLog*> live_;
    std::array<uint64_t, size_t(TraceKind::Count)> finished_{};
    std::vector<Entry> finished_rays_;  // the newest kRecentRays of finished logs
    std::atomic<bool> recording_{false};
    std::atomic<uint64_t> overlaps_{0};
    std::atomic<uint64_t> init_renders_{0}, free_renders_{0};
};

}  // namespace rh::render
