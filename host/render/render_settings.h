// What a render reads from its settings container.
#pragma once

#include <cstdint>
#include <vector>

#include "core/value.h"

namespace rh::render {

// Frame-range modes of scene::kSettingFrameSequence beyond the manual one (values ours).
constexpr int32_t kFrameSequenceCurrent = 1;  // the document's current time, one frame
constexpr int32_t kFrameSequenceAll = 2;      // frame 0 to the last keyframe of the document

constexpr int32_t kMaxThreads = 64;
constexpr int32_t kMaxSamples = 1024;
// The most frames one render goes through: a range that names more is cut there.
constexpr int64_t kMaxFrames = 1000000;

struct RenderSettings {
    int32_t width = 320;
    int32_t height = 240;
    int32_t threads = 1;  // resolved: at least one
    int32_t samples = 1;
    bool global_illumination = false;
    Vec3 background{0, 0, 0};
    Vec3 ambient{0, 0, 0};
    std::vector<Time> frames;  // the times to render, in order
    // How many frames the settings name: more than frames.size() when the range was cut at
    // kMaxFrames (infinite when its end lies past any number a double holds).
    double frames_named = 1;
};

// Reads the settings; `fps` and `current` are the document's. The frame times come from
// scene::kSettingFrameSequence: 0 (manual) steps one frame at a time from scene::kSettingFrameFrom to
// scene::kSettingFrameTo, a range that ends before it starts renders its first frame alone, one of more
// than kMaxFrames frames its first kMaxFrames. `last_key` (seconds) serves kFrameSequenceAll.
RenderSettings ReadRenderSettings(const Container& c, double fps, const Time& current, double last_key);

// The frame number of a time at `fps`, rounded to the nearest frame.
int64_t FrameNumber(const Time& time, double fps);

}  // namespace rh::render
