// What the host hands a plug-in's shader and video-post entry points: a shading sample, the
// preparation of a render, a video-post phase; and what they answer. Laid out as the seam's
// records, which they are on the way into a module (table/seam_types.h checks it).
#pragma once

#include <cstdint>

#include "core/time.h"
#include "core/vecmath.h"

struct HNode;
struct HRender;
struct HVolumeData;

namespace rh::module {

// One shading sample, handed to a shader's Output.
struct ChannelData {
    Vec3 p;           // texture position (u, v, w)
    Vec3 n;           // surface normal
    Vec3 d;           // texture-space delta, zero when unknown
    double t;         // time in seconds
    int32_t texflag;  // 0
    int32_t pad;
    HVolumeData* vd;  // the context the caller traces through; null outside a render's workers
};

// Handed to a shader's InitRender.
struct InitRenderStruct {
    Time time;             // of the render
    HNode* doc;            // the document rendered
    int32_t thread_count;  // worker threads of the render
    int32_t pad;
    HVolumeData* vd;  // null: shaders are prepared outside the workers
};

// Handed to a video post's Execute at every phase.
struct VideoPostStruct {
    int32_t vp;       // the phase, render::kPhase*
    int32_t open;     // 1 when the phase opens, 0 when it closes
    HRender* render;  // the running render
    HNode* doc;       // the document rendered
    Time time;        // of the frame
    int32_t error;    // the render's result so far, at a closing call
    int32_t pad;
};

// A shader's answers to InitRender.
constexpr int32_t kInitRenderOk = 0;
constexpr int32_t kInitRenderOutOfMemory = -100;  // ours
// A video post's answer that lets the render go on; any other ends it with that result.
constexpr int32_t kVideoPostOk = 0;

}  // namespace rh::module
