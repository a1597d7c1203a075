// renderhost render SCENE -o OUT.png: loads the plug-in modules and the scene, renders it
// through the host renderer and writes the picture (one file per frame for a range), as PNG or
// EXR, to a file or to standard output. A picture is written whole or not at all; the first
// that cannot be written ends the render.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/picture_names.h"
#include "cli/progress.h"
#include "core/files.h"
#include "render/bitmap.h"
#include "render/exr.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "scene/loader.h"
#include "table/host.h"

namespace rh::cli {

namespace {

[[noreturn]] void Fail(const std::string& message, int code = kExitFailed) { cli::Fail("render", message, code); }

void ShowProgress(void* priv, double fraction);

// The progress of the whole command, which may be several renders (stepped frames) of one frame
// each: the share of the one running is scaled into its place among them.
struct ProgressOfRenders {
    ProgressBar* bar;
    size_t index = 0, count = 1;
};

void ShowProgress(void* priv, double fraction) {
    auto* p = static_cast<ProgressOfRenders*>(priv);
    p->bar->Update((double(p->index) + fraction) / double(p->count));
}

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
std::string WhyPastTheLimits(const RenderOptions& options, const FrameRange& range) {
    if (!options.frames.empty() && range.Count() > uint64_t(render::kMaxFrames))
        return "--frames " + Echo(options.frames) + " names " + CountText(double(range.Count())) +
               " frames; one render takes at most " + std::to_string(render::kMaxFrames);
    if (options.frame || !options.frames.empty()) {
        const int64_t lowest = options.frame ? *options.frame : range.from;
        const int64_t highest = options.frame ? *options.frame : range.to;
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

// The format a picture name asks for, or why it is refused: an extension this build does not
// write, or one that --format contradicts. `what` names where the name came from ("-o", "the
// scene's save_path").
std::optional<PictureFormat> FormatFor(const std::string& output, const std::optional<PictureFormat>& asked,
                                       const std::string& what, std::string& why) {
    const std::string formats = PictureFormatsText();
    if (IsStandardOutput(output)) return asked ? *asked : PictureFormat::Png;
    const std::optional<PictureFormat> named = FormatOfName(output);
    const std::string extension = ExtensionOf(output);
    if (!named || !FormatBuilt(*named)) {
        why = what + " " + Echo(output) + ": " +
              (extension.empty() ? std::string("the name has no extension")
                                 : "this build writes no '" + Echo(extension) + "' pictures") +
              " (formats: " + formats + ")";
        return std::nullopt;
    }
    if (asked && *asked != *named) {
        why = what + " " + Echo(output) + " names a " + PictureFormatName(*named) + " picture, --format " +
              PictureFormatName(*asked);
        return std::nullopt;
    }
    return named;
}

// Why pictures cannot go where `output` says, found before anything is rendered: the name taken
// by something that is no regular file, a folder that cannot be written, or a file where a
// folder must be made. Missing folders are made later, just before the render (MakeFolders).
std::string WhyNoPictureThere(const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(output).parent_path();
    if (folder.empty() || fs::is_directory(folder, ec)) {
        if (std::string why = core::WhyNotWritable(output); !why.empty())
            return "cannot write " + Echo(output) + ": " + why;
        return "";
    }
    // The nearest folder on the way that exists must be one: the rest is made.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        const fs::file_status st = fs::status(p, ec);
        if (fs::exists(st)) {
            if (!fs::is_directory(st))
                return "cannot write " + Echo(output) + ": " + Echo(p.string()) + " is no folder";
            break;
        }
        if (p == p.parent_path()) break;
    }
    return "";
}

// Makes the folders on the way to `output` that are missing; empty, or why not.
std::string MakeFolders(const std::string& output) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(output).parent_path();
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return "";
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the folder " + Echo(folder.string()) + " for " + Echo(output) + ": " + ec.message();
    return "";
}

// Writes all of `bytes` to standard output; false with `why`.
bool WriteStandardOutput(const std::string& bytes, std::string& why) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        why = std::string("cannot write to standard output: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Why the planned render is refused before any of it is done: a picture past the bitmap's
// limits, a scene's own range of more frames than are rendered unasked, or a picture name too
// long for its folder. Empty when it may go ahead.
std::string WhyNotRendered(const RenderOptions& options, const render::RenderSettings& planned, double fps,
                           const std::vector<int64_t>& frames, const std::string& output, bool numbered) {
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
    if (!output.empty() && !IsStandardOutput(output)) {
        // Frame numbers run in order and their text grows with their size, so the longest names
        // are those of the first and the last frame.
        for (int64_t frame : {frames.front(), frames.back()}) {
            const std::string path = PictureName(output, frame, numbered);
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
    render::View view = render::View::Srgb;
    if (options.view == "raw")
        view = render::View::Raw;
    else if (options.view != "srgb")
        Fail("unknown view '" + Echo(options.view) + "' (srgb or raw)", kExitUsage);
    std::optional<PictureFormat> asked_format;
    if (!options.format.empty()) {
        asked_format = ParsePictureFormat(options.format);
        if (!asked_format || !FormatBuilt(*asked_format))
            Fail("--format " + Echo(options.format) + ": this build writes no '" + Echo(options.format) +
                     "' pictures (formats: " + PictureFormatsText() + ")",
                 kExitUsage);
    }
    FrameRange range;
    if (!options.frames.empty()) {
        const std::optional<FrameRange> parsed = ParseFrameRange(options.frames);
        if (!parsed)
            Fail("--frames wants A:B or A:B:STEP with whole numbers, A <= B and STEP >= 1, not '" +
                     Echo(options.frames) + "'",
                 kExitUsage);
        range = *parsed;
    }
    if (std::string why = WhyPastTheLimits(options, range); !why.empty()) Fail(why, kExitUsage);
    const bool to_stdout = IsStandardOutput(options.output);
    if (to_stdout && !options.frames.empty() && range.Count() > 1)
        Fail("-o - writes one picture: --frames " + Echo(options.frames) + " names " + std::to_string(range.Count()) +
                 " frames",
             kExitUsage);

    // Find out before loading and rendering anything that the scene cannot be read or the
    // pictures cannot be written. The loader and the writer check again when they open.
    std::optional<PictureFormat> format;
    if (!options.output.empty()) {
        std::string why;
        format = FormatFor(options.output, asked_format, "-o", why);
        if (!format) Fail(why, kExitUsage);
    }
    const core::FileCheck scene_file = core::CheckFile(options.scene);
    if (scene_file.kind == core::FileCheck::Kind::Missing)
        Fail(Echo(options.scene) + ": cannot be read: it does not exist");
    if (!scene_file.regular()) Fail(Echo(options.scene) + ": " + scene_file.Why());
    if (!options.output.empty() && !to_stdout && !NamesFrameNumber(options.output))
        if (std::string why = WhyNoPictureThere(options.output); !why.empty()) Fail(why);

    module::ModuleRegistry& registry = host.modules();
    std::vector<std::string> errors;
    registry.LoadAll(options.plugins, errors);
    for (const auto& e : errors) Say("", "warning: " + e);

    int exit_code = kExitDone;
    std::string failure;
    {
        std::string error;
        std::unique_ptr<scene::Document> doc = host.LoadScene(options.scene, &error);
        // Whatever ends the command early: the document (and its shader nodes) goes before the
        // modules.
        auto refuse = [&](const std::string& why, int code) {
            doc.reset();
            registry.EndAll();
            Fail(why, code);
        };
        if (!doc) refuse(error, kExitFailed);
        Container& settings = doc->render_data->data.data;

        // Where the pictures go: -o, else the scene's save_path (as stored: relative to the
        // working directory), else nowhere when the scene says not to save them.
        std::string output = options.output;
        const bool save_image = settings.GetBool(scene::kSettingSaveImage, true);
        if (output.empty() && save_image) {
            output = settings.GetFilename(scene::kSettingSavePath).path;
            if (output.empty())
                refuse("no picture to write to: give -o (--output), or a save_path in " + Echo(options.scene),
                       kExitUsage);
            std::string why;
            format = FormatFor(output, asked_format, Echo(options.scene) + ": save_path", why);
            if (!format) refuse(why, kExitFailed);
        }
        const bool writes = !output.empty();

        if (options.threads) settings.SetLong(scene::kSettingThreads, *options.threads);
        if (options.width) settings.SetLong(scene::kSettingWidth, *options.width);
        if (options.height) settings.SetLong(scene::kSettingHeight, *options.height);
        if (options.samples) settings.SetLong(scene::kSettingSamples, *options.samples);
        if (options.frame) range.from = range.to = *options.frame;
        auto render_frames = [&](int64_t from, int64_t to) {
            settings.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
            settings.SetTime(scene::kSettingFrameFrom, Time{double(from), doc->fps});
            settings.SetTime(scene::kSettingFrameTo, Time{double(to), doc->fps});
        };
        if (options.frame || !options.frames.empty())
            render_frames(range.from, range.step == 1 ? range.to : range.from);
        const render::RenderSettings planned = render::ReadRenderSettings(*doc, nullptr);
        // The frames rendered, in order: those the settings name, or every step-th of --frames.
        std::vector<int64_t> frames;
        if (range.step == 1) {
            for (const Time& t : planned.frames) frames.push_back(render::FrameNumber(t, doc->fps));
        } else {
            for (uint64_t k = 0; k < range.Count(); ++k)
                frames.push_back(range.from + int64_t(k * uint64_t(range.step)));
        }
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

        failure = WhyNotRendered(options, planned, doc->fps, frames, output, numbered);
        if (!failure.empty()) refuse(failure, kExitFailed);
        if (to_stdout && frames.size() > 1)
            refuse("-o - writes one picture: " + Echo(options.scene) + " names a range of " +
                       std::to_string(frames.size()) + " frames; --frame picks one",
                   kExitUsage);
        if (writes && !to_stdout) {
            // The first picture's own name, now that its frame number is known.
            const std::string first = PictureName(output, frames.front(), numbered);
            if (std::string why = WhyNoPictureThere(first); !why.empty()) refuse(why, kExitFailed);
            if (std::string why = MakeFolders(first); !why.empty()) refuse(why, kExitFailed);
        }
        if (!writes) Say("render", Echo(options.scene) + ": save_image is off: rendering without writing a picture");
#ifdef _WIN32
        if (to_stdout) _setmode(_fileno(stdout), _O_BINARY);
#endif
        // Standard output carries the picture alone; what is said goes to stderr then.
        std::FILE* said = to_stdout ? stderr : stdout;

        ProgressBar progress(stderr, StderrIsTerminal(), frames);
        ProgressOfRenders shown{&progress, 0, range.step == 1 ? 1 : frames.size()};
        HBitmap bitmap(host.handles());
        render::RenderRequest request;
        request.doc = doc.get();
        request.progress = &ShowProgress;
        request.priv = &shown;
        request.bitmap = &bitmap;
        request.flags = render::kRenderExternal;
        request.intersector = kind;
        request.on_frame = [&](const render::FrameInfo& frame) {
            progress.Clear();
            if (!writes) {
                progress.FrameDone();
                return true;
            }
            const std::string path = to_stdout ? output : PictureName(output, frame.number, numbered);
            const std::string where = to_stdout ? "standard output" : Echo(path);
            std::string bytes, why;
            bool made = false;
            if (*format == PictureFormat::Exr) {
                render::PictureFacts facts;
                facts.samples = planned.samples;
                facts.frame = frame.number;
                facts.seconds = Seconds(frame.time);
                facts.intersector = frame.intersector;
                facts.software = std::string("renderhost ") + VORN_VERSION;
                made = render::EncodeExr(*frame.bitmap, facts, bytes, &why);
            } else {
                made = render::EncodePng(*frame.bitmap, view, bytes, &why);
            }
            if (made)
                made = to_stdout ? WriteStandardOutput(bytes, why)
                                 : core::WriteFileWhole(path, bytes.data(), bytes.size(), why);
            if (!made) {
                // The frames after it would fail alike, or leave a gap in the sequence.
                failure = "cannot write " + where + ": " + why;
                return false;
            }
            std::fprintf(said, "wrote %s (frame %lld, %dx%d)\n", where.c_str(), static_cast<long long>(frame.number),
                         frame.bitmap->width(), frame.bitmap->height());
            std::fflush(said);
            progress.FrameDone();
            return true;
        };
        progress.Start();
        int32_t result = render::kResultOk;
        if (range.step == 1) {
            result = host.Render(request);
        } else {
            // Renders of one frame each: the renderer's ranges step one frame at a time.
            for (size_t i = 0; i < frames.size() && result == render::kResultOk; ++i) {
                shown.index = i;
                render_frames(frames[i], frames[i]);
                result = host.Render(request);
            }
        }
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
            std::fprintf(said, "%s", host.stats().Summary().c_str());
            for (const std::string& name : host.threads().Names())
                std::fprintf(said, "thread started: %s\n", name.c_str());
        }
    }  // the document (and its shader nodes) goes before the modules
    registry.EndAll();
    if (exit_code != kExitDone) Fail(failure, exit_code);
}

}  // namespace rh::cli
