// The per-thread render context (the module's VolumeData): which worker it belongs to, its ray
// bits, its sampler and counters, and the render whose scene it traces in.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/handles.h"
#include "render/sampler.h"
#include "render/stats.h"

struct HRender;

namespace rh::render {

// Ray bits of a context.
constexpr int32_t kRayBitGi = 0x400;  // its render has global illumination

}  // namespace rh::render

struct HVolumeData : rh::Tracked {
    // Among `handles`; `render` may be null for a context of no render.
    HVolumeData(rh::HandleRegistry& handles, HRender* render, int32_t cpu, int32_t raybits);
    ~HVolumeData() override;  // leaves its log to the render statistics

    HRender* const render;
    const int32_t cpu;      // GetCurrentCpu: the worker's index
    const int32_t raybits;  // kRayBit*
    rh::render::Sampler sampler;

    // Rays traced through this context: counts by kind and the last ones handed to the table.
    rh::render::TraceLog log;

    // The thread using the context now (a token, 0 when free); see render::ContextUse.
    std::atomic<uint64_t> owner{0};
};

namespace rh::render {

// Marks a context in use by the calling thread for the guard's lifetime. A use from another
// thread while it is held is counted as an overlap (the contract is one thread per context)
// and goes ahead; nested use on the same thread (a shader tracing through its own context) is
// allowed.
class ContextUse {
public:
    explicit ContextUse(HVolumeData& vd);
    ~ContextUse();
    ContextUse(const ContextUse&) = delete;
    ContextUse& operator=(const ContextUse&) = delete;

    bool overlapped() const { return overlapped_; }

private:
    HVolumeData& vd_;
    bool acquired_ = false;
    bool overlapped_ = false;
};

}  // namespace rh::render
