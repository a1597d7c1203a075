/*
 * Resolves a settings container into render settings, clamping threads and samples and listing the
 * frame times, one frame apart, for the chosen sequence mode; it also rounds a time to its frame
 * number.
 */
#include "render/render_settings.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scene/settings.h"

namespace rh::render {

namespace {

// Returns a time `frames` frames after `from`, with fps as its denominator: from 2 s at 25 fps,
// frames 3 gives Time{53, 25}, 2.12 s.
Time Offset(const Time& from, int64_t frames, double fps) {
    if (frames == 0) return from;
    return Time{Seconds(from) * fps + double(frames), fps};
}

}  // namespace

int64_t FrameNumber(const Time& time, double fps) {
    // Rounds half up: 1.01 s at 25 fps is 25.25 + 0.5, giving frame 25.
    double f = std::floor(Seconds(time) * fps + 0.5);
    if (!std::isfinite(f)) return 0;
    // Clamping keeps the conversion to int64 defined for huge values.
    return int64_t(std::clamp(f, -9e15, 9e15));
}

RenderSettings ReadRenderSettings(const Container& c, double fps, const Time& current, double last_key) {
    RenderSettings s;
    s.width = c.GetLong(scene::kSettingWidth, s.width);
    s.height = c.GetLong(scene::kSettingHeight, s.height);
    int32_t threads = c.GetLong(scene::kSettingThreads, 0);
    // hardware_concurrency may answer 0, so at least one thread is taken.
    if (threads <= 0) threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    s.threads = std::clamp(threads, 1, kMaxThreads);
    s.samples = std::clamp(c.GetLong(scene::kSettingSamples, 1), 1, kMaxSamples);
    s.global_illumination = c.GetBool(scene::kSettingGlobalIllumination, false);
    s.background = c.GetVector(scene::kSettingBackground, s.background);
    s.ambient = c.GetVector(scene::kSettingAmbient, s.ambient);

    // The negated test also catches NaN.
    if (!(fps > 0.0) || !std::isfinite(fps)) fps = 30.0;
    int32_t mode = c.GetLong(scene::kSettingFrameSequence, kFrameSequenceCurrent);
    Time from = current, to = current;
    // Any other mode value keeps from and to at the current time, giving one frame.
    if (mode == scene::kFrameSequenceManual) {
        from = c.GetTime(scene::kSettingFrameFrom, current);
        to = c.GetTime(scene::kSettingFrameTo, from);
    } else if (mode == kFrameSequenceAll) {
        from = Time{0.0, 1.0};
        to = Time{std::isfinite(last_key) ? std::max(0.0, last_key) : 0.0, 1.0};
    }
    // A range never runs away: its count is kept for whoever asked, its frames are cut.
    const double span = (Seconds(to) - Seconds(from)) * fps;
    // From 0 s to 2 s at 25 fps, span 50 gives 51 frames; the 1e-9 absorbs a span computed a hair
    // short, such as 49.9999999. A span of zero, a negative span or NaN leaves frames_named at 1,
    // so at least one frame is always listed.
    if (span > 0.0) s.frames_named = std::floor(span + 1e-9) + 1;  // infinite for a span past any double
    // An infinite frames_named is cut to kMaxFrames as well.
    const int64_t count = int64_t(std::min(s.frames_named, double(kMaxFrames)));
    s.frames.reserve(size_t(count));
    for (int64_t k = 0; k < count; ++k) s.frames.push_back(Offset(from, k, fps));
    return s;
}

}  // namespace rh::render
