#include "render/render_settings.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scene/settings.h"

namespace rh::render {

namespace {

HTime Offset(const HTime& from, int64_t frames, double fps) {
    if (frames == 0) return from;
    return HTime{Seconds(from) * fps + double(frames), fps};
}

}  // namespace

int64_t FrameNumber(const HTime& time, double fps) {
    double f = std::floor(Seconds(time) * fps + 0.5);
    if (!std::isfinite(f)) return 0;
    return int64_t(std::clamp(f, -9e15, 9e15));
}

RenderSettings ReadRenderSettings(const Container& c, double fps, const HTime& current, double last_key) {
    RenderSettings s;
    s.width = c.GetLong(RDATA_XRES, s.width);
    s.height = c.GetLong(RDATA_YRES, s.height);
    int32_t threads = c.GetLong(RDATA_THREADS, 0);
    if (threads <= 0) threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    s.threads = std::clamp(threads, 1, kMaxThreads);
    s.samples = std::clamp(c.GetLong(RDATA_SAMPLES, 1), 1, kMaxSamples);
    s.global_illumination = c.GetBool(RDATA_GLOBALILLUMINATION, false);
    s.background = c.GetVector(RDATA_BACKGROUND, s.background);
    s.ambient = c.GetVector(RDATA_AMBIENT, s.ambient);

    if (!(fps > 0.0) || !std::isfinite(fps)) fps = 30.0;
    int32_t mode = c.GetLong(RDATA_FRAMESEQUENCE, kFrameSequenceCurrent);
    HTime from = current, to = current;
    if (mode == RDATA_FRAMESEQUENCE_MANUAL) {
        from = c.GetTime(RDATA_FRAMEFROM, current);
        to = c.GetTime(RDATA_FRAMETO, from);
    } else if (mode == kFrameSequenceAll) {
        from = HTime{0.0, 1.0};
        to = HTime{std::isfinite(last_key) ? std::max(0.0, last_key) : 0.0, 1.0};
    }
    // A range never runs away: its count is kept for whoever asked, its frames are cut.
    const double span = (Seconds(to) - Seconds(from)) * fps;
    if (span > 0.0) s.frames_named = std::floor(span + 1e-9) + 1;  // infinite for a span past any double
    const int64_t count = int64_t(std::min(s.frames_named, double(kMaxFrames)));
    s.frames.reserve(size_t(count));
    for (int64_t k = 0; k < count; ++k) s.frames.push_back(Offset(from, k, fps));
    return s;
}

}  // namespace rh::render
