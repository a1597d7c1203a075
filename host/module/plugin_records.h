// What the host hands a plug-in's shader and video-post entry points: a shading sample, the
// preparation of a render, a video-post phase; and what they answer.
#pragma once

#include <cstdint>

#include "c4d_host.h"

namespace rh::module {

using ChannelData = ::HChannelData;
using InitRenderStruct = ::HInitRenderStruct;
using VideoPostStruct = ::HVideoPostStruct;

// A shader's answers to InitRender.
constexpr int32_t kInitRenderOk = 0;
constexpr int32_t kInitRenderOutOfMemory = -100;  // ours
// A video post's answer that lets the render go on; any other ends it with that result.
constexpr int32_t kVideoPostOk = 0;

}  // namespace rh::module
