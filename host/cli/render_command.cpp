// renderhost render SCENE -o OUT.png: loads the plug-in modules and the scene, renders it
// through the host renderer and writes the picture (one file per frame for a range). A picture
// is written whole or not at all; the first that cannot be written ends the render.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "core/files.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "scene/loader.h"
#include "table/host.h"

namespace rh::cli {

namespace {

[[noreturn]] void Fail(const std::string& message, int code = kExitFailed) { cli::Fail("render", message, code); }

// "A:B" with whole frame numbers, A <= B.
bool ParseRange(const std::string& text, int64_t& from, int64_t& to) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    try {
        size_t used = 0;
        std::string a = text.substr(0, colon), b = text.substr(colon + 1);
        from = std::stoll(a, &used);
        if (used != a.size()) return false;
        to = std::stoll(b, &used);
        if (used != b.size()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return from <= to;
}

// out.png -> out_0003.png
std::string WithFrameNumber(const std::string& path, int64_t frame) {
    char number[32];
    std::snprintf(number, sizeof number, "_%04lld", static_cast<long long>(frame));
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

// The numbers of the frames the render goes through, in order.
std::vector<int64_t> FrameNumbers(const render::RenderSettings& settings, double fps) {
    std::vector<int64_t> numbers;
    numbers.reserve(settings.frames.size());
    for (const Time& t : settings.frames) numbers.push_back(render::FrameNumber(t, fps));
    return numbers;
}

void ShowProgress(void* priv, double fraction) { static_cast<ProgressBar*>(priv)->Update(fraction); }

// The frame numbers --frame and --frames take. A frame's time is its number over the scene's
// fps; far past this, that time no longer tells a frame from its neighbours, and frames would
// be dropped or written over each other under one name.
constexpr int64_t kMaxFrameNumber = 1000000000000;

// A count of frames, which may be past any integer.
std::string CountText(double count) {
    char text[64];
    if (count < 1e15)
        std::snprintf(text, sizeof text, "%.0f", count);
    else
        std::snprintf(text, sizeof text, "about %.3g", count);
    return text;
}

// The limit of a picture's size, in words.
std::string PixelLimitText() {
    const auto square = std::to_string(int64_t(std::sqrt(double(render::kMaxBitmapPixels))));
    return "at most " + std::to_string(render::kMaxBitmapPixels) + " pixels (" + square + " x " + square + ")";
}

bool PastPixelLimit(int64_t width, int64_t height) { return width * height > render::kMaxBitmapPixels; }

// What the command line asks for past the host's limits: more frames than one render takes,
// frame numbers past kMaxFrameNumber, a picture past the bitmap's pixel limit. Empty when none.
std::string WhyPastTheLimits(const RenderOptions& options, int64_t range_from, int64_t range_to) {
    if (!options.frames.empty()) {
        const uint64_t span = uint64_t(range_to) - uint64_t(range_from);  // exact, as A <= B
        if (span >= uint64_t(render::kMaxFrames))
            return "--frames " + Echo(options.frames) + " names " + CountText(double(span) + 1.0) +
                   " frames; one render takes at most " + std::to_string(render::kMaxFrames);
    }
    if (options.frame || !options.frames.empty()) {
        const int64_t lowest = options.frame ? *options.frame : range_from;
        const int64_t highest = options.frame ? *options.frame : range_to;
        if (lowest < -kMaxFrameNumber || highest > kMaxFrameNumber)
            return (options.frame ? "--frame " + std::to_string(*options.frame) : "--frames " + Echo(options.frames)) +
                   ": frame numbers lie between -" + std::to_string(kMaxFrameNumber) + " and " +
                   std::to_string(kMaxFrameNumber);
    }
    if (options.width && options.height && PastPixelLimit(*options.width, *options.height))
        return "--width " + std::to_string(*options.width) + " --height " + std::to_string(*options.height) +
               ": a picture of " + std::to_string(int64_t(*options.width) * *options.height) +
               " pixels is too large: " + PixelLimitText();
    return "";
}

// Why the planned render is refused before any of it is done: a picture past the bitmap's
// limits, a scene's own range of more frames than are rendered unasked, or a picture name too
// long for its folder. Empty when it may go ahead.
std::string WhyNotRendered(const RenderOptions& options, const render::RenderSettings& planned, double fps,
                           bool numbered) {
    if (PastPixelLimit(planned.width, planned.height)) {
        const char* from = options.width    ? " (--width with the scene's height)"
                           : options.height ? " (--height with the scene's width)"
                                            : "";
        return Echo(options.scene) + ": a picture of " + std::to_string(planned.width) + " x " +
               std::to_string(planned.height) + " pixels" + from + " is too large: " + PixelLimitText();
    }
    if (!options.frame && options.frames.empty() && planned.frames_named > double(kMaxUnaskedFrames)) {
        const int64_t first = render::FrameNumber(planned.frames.front(), fps);
        const std::string which =
            planned.frames_named < 1e15
                ? "frames " + std::to_string(first) + " to " + std::to_string(first + int64_t(planned.frames_named) - 1)
                : "from frame " + std::to_string(first);
        return Echo(options.scene) + ": its frame range has " + CountText(planned.frames_named) + " frames (" + which +
               "); more than " + std::to_string(kMaxUnaskedFrames) +
               " are rendered only when --frames asks for them, at most " + std::to_string(render::kMaxFrames) +
               " at once";
    }
    if (numbered) {
        // Frame numbers run in order and their text grows with their size, so the longest names
        // are those of the first and the last frame.
        for (const Time& t : {planned.frames.front(), planned.frames.back()}) {
            const std::string path = WithFrameNumber(options.output, render::FrameNumber(t, fps));
            if (std::string why = core::WhyNameTooLong(path); !why.empty())
                return "cannot write " + Echo(path) + ": " + why;
        }
    }
    return "";
}

}  // namespace

void RunRender(Host& host, const RenderOptions& options) {
    std::optional<render::IntersectorKind> kind;
    if (!options.intersector.empty()) {
        kind = render::ParseIntersectorKind(options.intersector);
        if (!kind) Fail("unknown intersector '" + Echo(options.intersector) + "' (bvh or embree)", kExitUsage);
        if (*kind == render::IntersectorKind::Embree && !render::EmbreeAvailable())
            Fail("this build has no Embree; use --intersector bvh", kExitUsage);
    }
    int64_t range_from = 0, range_to = 0;
    if (!options.frames.empty() && !ParseRange(options.frames, range_from, range_to))
        Fail("--frames wants A:B with whole numbers and A <= B, not '" + Echo(options.frames) + "'", kExitUsage);
    if (std::string why = WhyPastTheLimits(options, range_from, range_to); !why.empty()) Fail(why, kExitUsage);

    // Find out before loading and rendering anything that the scene cannot be read or the
    // pictures cannot be written. The loader and the writer check again when they open.
    const core::FileCheck scene_file = core::CheckFile(options.scene);
    if (scene_file.kind == core::FileCheck::Kind::Missing)
        Fail(Echo(options.scene) + ": cannot be read: it does not exist");
    if (!scene_file.regular()) Fail(Echo(options.scene) + ": " + scene_file.Why());
    if (std::string why = core::WhyNotWritable(options.output); !why.empty())
        Fail("cannot write " + Echo(options.output) + ": " + why);

    module::ModuleRegistry& registry = host.modules();
    std::vector<std::string> errors;
    registry.LoadAll(options.plugins, errors);
    for (const auto& e : errors) Say("", "warning: " + e);

    int exit_code = kExitDone;
    std::string failure;
    {
        std::string error;
        std::unique_ptr<scene::Document> doc = host.LoadScene(options.scene, &error);
        if (!doc) {
            registry.EndAll();
            Fail(error);
        }
        Container& settings = doc->render_data->data.data;
        if (options.threads) settings.SetLong(scene::kSettingThreads, *options.threads);
        if (options.width) settings.SetLong(scene::kSettingWidth, *options.width);
        if (options.height) settings.SetLong(scene::kSettingHeight, *options.height);
        if (options.samples) settings.SetLong(scene::kSettingSamples, *options.samples);
        if (options.frame) range_from = range_to = *options.frame;
        if (options.frame || !options.frames.empty()) {
            settings.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
            settings.SetTime(scene::kSettingFrameFrom, Time{double(range_from), doc->fps});
            settings.SetTime(scene::kSettingFrameTo, Time{double(range_to), doc->fps});
        }
        const render::RenderSettings planned = render::ReadRenderSettings(*doc, nullptr);
        // A range gets one numbered file per frame: asked for with --frames, or named by the
        // scene (a manual range that ends after it starts, or all frames when there are more
        // than one).
        const int32_t sequence = settings.GetLong(scene::kSettingFrameSequence, render::kFrameSequenceCurrent);
        const bool numbered =
            !options.frames.empty() ||
            (!options.frame &&
             ((sequence == scene::kFrameSequenceManual && Seconds(settings.GetTime(scene::kSettingFrameTo)) >
                                                              Seconds(settings.GetTime(scene::kSettingFrameFrom))) ||
              (sequence == render::kFrameSequenceAll && planned.frames.size() > 1)));

        failure = WhyNotRendered(options, planned, doc->fps, numbered);
        if (!failure.empty()) {
            doc.reset();  // before the modules, as below
            registry.EndAll();
            Fail(failure);
        }

        ProgressBar progress(stderr, StderrIsTerminal(), FrameNumbers(planned, doc->fps));
        HBitmap bitmap(host.handles());
        render::RenderRequest request;
        request.doc = doc.get();
        request.progress = &ShowProgress;
        request.priv = &progress;
        request.bitmap = &bitmap;
        request.flags = render::kRenderExternal;
        request.intersector = kind;
        request.on_frame = [&](const render::FrameInfo& frame) {
            progress.Clear();
            const std::string path = numbered ? WithFrameNumber(options.output, frame.number) : options.output;
            std::string why;
            if (!render::WritePng(*frame.bitmap, path, &why)) {
                // The frames after it would fail alike, or leave a gap in the sequence.
                failure = "cannot write " + Echo(path) + ": " + why;
                return false;
            }
            std::printf("wrote %s (frame %lld, %dx%d)\n", Echo(path).c_str(), static_cast<long long>(frame.number),
                        frame.bitmap->width(), frame.bitmap->height());
            std::fflush(stdout);
            progress.FrameDone();
            return true;
        };
        progress.Start();
        int32_t result = host.Render(request);
        progress.Clear();
        if (result != render::kResultOk && failure.empty()) {
            switch (result) {
                case render::kResultUserBreak: failure = "the render was stopped"; break;
                case render::kResultOutOfMemory: failure = "out of memory (or a picture past the size limits)"; break;
                case render::kResultAssetMissing: failure = "the render settings or a shader are not usable"; break;
                default: failure = "the render failed with result " + std::to_string(result); break;
            }
        }
        if (!failure.empty()) exit_code = kExitFailed;
        if (options.stats) {
            std::printf("%s", host.stats().Summary().c_str());
            for (const std::string& name : host.threads().Names()) std::printf("thread started: %s\n", name.c_str());
        }
    }  // the document (and its shader nodes) goes before the modules
    registry.EndAll();
    if (exit_code != kExitDone) Fail(failure, exit_code);
}

}  // namespace rh::cli
