// The subcommands of renderhost, one file each, and what they are given. The grammar of the
// command line (names, options, ranges, help) is main.cpp's alone, the one file that parses it;
// a command that fails says why and throws Exit (cli/messages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rh {
class Host;
}

namespace rh::cli {

struct ListOptions {
    std::string plugins;
    bool alloc_log = false;
};

struct InfoOptions {
    std::string scene;
    std::string plugins;
};

// A scene's own frame range is rendered whole up to this many frames; a longer one only when
// --frames asks for it, so that a stray key far out in an animation starts no hours of work.
constexpr int64_t kMaxUnaskedFrames = 10000;

struct RenderOptions {
    std::string scene;
    std::string output;  // empty: the scene's save_path; "-": standard output
    std::string format;  // "png", "exr"; empty: told by the output's name
    std::string view = "srgb";
    std::string plugins;
    std::optional<int32_t> threads, width, height, samples;
    std::optional<int64_t> frame;
    std::string frames;  // "A:B" or "A:B:STEP"
    std::string intersector;
    bool stats = false;
};

struct ValidateOptions {
    std::string module;
    double timeout = 120.0;
    std::string case_name;  // hidden: run this one case here
    std::string work_dir;   // hidden: where the parent put the case's files
};

void RunList(Host& host, const ListOptions& options);
void RunInfo(Host& host, const InfoOptions& options);
void RunRender(Host& host, const RenderOptions& options);
void RunValidate(Host& host, ValidateOptions options);

// The plug-in folder: RENDERHOST_PLUGINS when set, else the one of this build.
std::string DefaultPluginDir();

// What --version prints: the version, and what this build has (picture formats, intersectors).
std::string VersionText();

// The picture formats this build writes, in words: "png, exr".
std::string PictureFormatsText();

}  // namespace rh::cli
