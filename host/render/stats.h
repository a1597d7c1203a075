// What the host observes of its renders: counters of traces by kind, the last rays traced
// through the function table with the context that traced them, and the contract counters
// (overlapping use of one context, InitRender without FreeRender). Tests and the validator
// read them; the command line prints them with --stats.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "c4d_host.h"

namespace rh::render {

enum class TraceKind { Camera, Shadow, Bounce, Color, ColorDirect, Count };
const char* TraceKindName(TraceKind kind);

// One ray handed to TraceColor or TraceColorDirect.
struct TracedRay {
    uint64_t render_id = 0;  // the render the context belongs to
    int32_t cpu = 0;         // the context's worker index
    TraceKind kind = TraceKind::Color;
    HRay ray{};
    double maxdist = 0.0;
    int32_t depth = 0;
    int32_t raybits = 0;
};

class RenderStats {
public:
    static constexpr size_t kRecentRays = 256;

    void CountTraces(TraceKind kind, uint64_t n = 1);
    uint64_t Traces(TraceKind kind) const;

    void RecordRay(const TracedRay& ray);
    std::vector<TracedRay> RecentRays() const;  // oldest first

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
    // Traces are counted and recorded on every trace of every render thread: each thread
    // works on a shard of its own (by thread, modulo kShards) so that threads tracing at once
    // neither share a counter's cache line nor wait on one lock, and recording a ray never
    // allocates. Readers add the shards up, or merge them by the order the rays came in.
    static constexpr size_t kShards = 8;
    struct alignas(64) TraceCounters {
        std::array<std::atomic<uint64_t>, size_t(TraceKind::Count)> by_kind{};
    };
    struct alignas(64) RayShard {
        struct Entry {
            uint64_t order;  // steady-clock nanoseconds, taken under the shard's lock
            TracedRay ray;
        };
        mutable std::mutex mutex;
        std::array<Entry, kRecentRays> ring;
        uint64_t recorded = 0;  // entries ever written; the ring holds the last kRecentRays
    };
    static size_t ThreadShard();

    std::array<TraceCounters, kShards> traces_{};
    std::array<RayShard, kShards> rays_;
    std::atomic<uint64_t> overlaps_{0};
    std::atomic<uint64_t> init_renders_{0}, free_renders_{0};
};

}  // namespace rh::render
