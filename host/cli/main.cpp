// renderhost: the stand-in host's command line. This file holds its grammar, the only one that
// includes CLI11 (a heavy header, compiled once); each subcommand's work lives in a file of its
// own. The exit codes are those of cli/messages.h.
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/picture_names.h"
#include "render/bitmap.h"
#include "render/intersect/intersector.h"
#include "render/render_settings.h"
#include "table/host.h"

namespace rh::cli {

std::string DefaultPluginDir() {
    const char* env = std::getenv("RENDERHOST_PLUGINS");
    // An empty RENDERHOST_PLUGINS counts as unset.
    if (env && *env) return env;
    return VORN_DEFAULT_PLUGIN_DIR;
}

std::string VersionText() {
    std::string text = std::string("renderhost ") + VORN_VERSION + "\npicture formats: " + PictureFormatsText();
    if (!FormatBuilt(PictureFormat::Exr)) text += " (this build has no EXR library)";
    text += std::string("\nintersectors: bvh") + (render::EmbreeAvailable() ? ", embree" : "");
    return text;
}

namespace {

// The always-true filter returns every registered subcommand; get_subcommands() without a filter
// returns only those parsed, which CommandOf and UsageFault rely on.
std::vector<CLI::App*> Subcommands(CLI::App& app) {
    return app.get_subcommands([](CLI::App*) { return true; });
}

std::string SubcommandNames(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : Subcommands(app)) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// check_name also matches a subcommand's aliases, not only its name.
bool IsSubcommand(CLI::App& app, const std::string& word) {
    for (CLI::App* sub : Subcommands(app))
        if (sub->check_name(word)) return true;
    return false;
}

// What is wrong with the command line. Before the subcommand, CLI11 reports what it misses
// (a subcommand, a subcommand's arguments) rather than the word it did not know: that word is
// named instead.
std::string UsageFault(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    // Only words before the first subcommand are looked at, and the first such word decides. A
    // dash-led word longer than one character is an unknown option, any other an unknown
    // subcommand: "renderhost rendr x" gives "unknown subcommand 'rendr' (list, info, render,
    // validate)".
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (IsSubcommand(app, word)) break;
        if (word.size() > 1 && word[0] == '-') return "unknown option '" + Echo(word) + "'";
        return "unknown subcommand '" + Echo(word) + "' (" + SubcommandNames(app) + ")";
    }
    // Reached when every word before a subcommand was accepted: no subcommand at all gets its own
    // message, otherwise CLI11's own text stands.
    if (app.get_subcommands().empty()) return "a subcommand is required (" + SubcommandNames(app) + ")";
    return error.what();
}

// The help of --plugins, which says how far the host is kept safe from the modules it loads.
constexpr const char* kPluginsHelp =
    "plug-in folder, or one module file. Each module is first loaded and started in a child process "
    "(POSIX) and left out when it crashes or hangs there; a module that crashes later, in a render or "
    "at its end, still takes renderhost down";

void AddListCommand(CLI::App& app, Host& host, ListOptions& options) {
    // Set before add_option so that capture_default_str shows this folder in the help. The
    // callback keeps references to options and host, which main declares and keeps alive through
    // parse.
    options.plugins = DefaultPluginDir();
    CLI::App* list = app.add_subcommand("list", "Load every module of a plug-in folder and list what it registered");
    list->add_option("--plugins", options.plugins, kPluginsHelp)->capture_default_str();
    list->add_flag("--alloc-log", options.alloc_log, "also print the allocation requests by call site");
    list->callback([&options, &host] { RunList(host, options); });
}

void AddInfoCommand(CLI::App& app, Host& host, InfoOptions& options) {
    options.plugins = DefaultPluginDir();
    CLI::App* info = app.add_subcommand("info", "Load a scene file and print what it holds");
    info->add_option("scene", options.scene, "the scene file")->required();
    info->add_option("--plugins", options.plugins, kPluginsHelp)->capture_default_str();
    info->callback([&options, &host] { RunInfo(host, options); });
}

void AddRenderCommand(CLI::App& app, Host& host, RenderOptions& options) {
    options.plugins = DefaultPluginDir();
    CLI::App* cmd = app.add_subcommand("render", "Render a scene file to a picture (" + PictureFormatsText() + ")");
    cmd->add_option("scene", options.scene, "scene file (JSON or glTF)")->required();
    cmd->add_option("-o,--output", options.output,
                    "picture to write (" + PictureFormatsText() +
                        ", told by the extension); #### takes the frame number, - is standard output; "
                        "default: the scene's save_path");
    cmd->add_option("--format", options.format,
                    "picture format (" + PictureFormatsText() + "); default: the output's extension, png for -");
    cmd->add_option("--view", options.view,
                    "srgb: the PNG's bytes sRGB-encoded; raw: linear values clamped, no curve (EXR is always linear)")
        ->capture_default_str();
    cmd->add_option("--plugins", options.plugins, kPluginsHelp)->capture_default_str();
    // CLI11 rejects out-of-range values during parsing, before RunRender is called.
    cmd->add_option("--threads", options.threads, "worker threads, 0 = one per core")->check(CLI::Range(0, 64));
    auto* frame = cmd->add_option("--frame", options.frame, "render this frame only");
    auto* frames =
        cmd->add_option("--frames", options.frames,
                        "render frames A to B, one file each (A:B, or A:B:STEP); a scene's own range of more than " +
                            std::to_string(kMaxUnaskedFrames) + " frames is rendered only so, at most " +
                            std::to_string(render::kMaxFrames));
    // Giving both --frame and --frames is a parse error.
    frame->excludes(frames);
    const std::string most_pixels = std::to_string(render::kMaxBitmapPixels);
    // CLI11 checks each side against kMaxBitmapSide alone; the limit on width times height is
    // stated only in the help text.
    cmd->add_option("--width", options.width, "picture width in pixels; width x height at most " + most_pixels)
        ->check(CLI::Range(1, render::kMaxBitmapSide));
    cmd->add_option("--height", options.height, "picture height in pixels")
        ->check(CLI::Range(1, render::kMaxBitmapSide));
    cmd->add_option("--samples", options.samples, "samples per pixel")->check(CLI::Range(1, 1024));
    cmd->add_option("--intersector", options.intersector,
                    "bvh or embree (default: RENDERHOST_INTERSECTOR, else embree where built)");
    cmd->add_flag("--stats", options.stats, "print the render counters afterwards");
    cmd->callback([&options, &host] { RunRender(host, options); });
}

// Its cases run in forked children: POSIX only.
[[maybe_unused]] void AddValidateCommand(CLI::App& app, Host& host, ValidateOptions& options) {
    CLI::App* cmd = app.add_subcommand(
        "validate", "Run the host's battery of checks on a module, each case in its own process with a time limit");
    cmd->add_option("module", options.module, "module file, or a plug-in folder")->required()->check(CLI::ExistingPath);
    cmd->add_option("--timeout", options.timeout, "seconds each case may take")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 3600.0));
    // An empty group hides --case and --work from the help; they carry one case and its folder
    // into the child process the validate command starts.
    cmd->add_option("--case", options.case_name, "run one case in this process")->group("");
    cmd->add_option("--work", options.work_dir, "the cases' folder")->group("");
    cmd->callback([&options, &host] { RunValidate(host, options); });
}

// The parsed subcommand's name, or empty when none was parsed, prefixes the usage message.
std::string CommandOf(CLI::App& app) {
    std::vector<CLI::App*> parsed = app.get_subcommands();
    return parsed.empty() ? std::string() : parsed.front()->get_name();
}

}  // namespace

}  // namespace rh::cli

int main(int argc, char** argv) {
    using namespace rh::cli;
    rh::Host host;  // modules still loaded when main returns are ended and unloaded with it
    CLI::App app{"renderhost: a headless host that loads plug-in modules, renders scenes and checks modules"};
    // A positive count in CLI11 sets both the least and the most, so exactly one subcommand is
    // accepted.
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText());
    // The option structs live in main because the subcommand callbacks keep references to them.
    ListOptions list;
    InfoOptions info;
    RenderOptions render;
    ValidateOptions validate;
    AddListCommand(app, host, list);
    AddInfoCommand(app, host, info);
    AddRenderCommand(app, host, render);
#ifndef _WIN32
    // On Windows validate is never registered, and its options stay unused.
    AddValidateCommand(app, host, validate);
#endif
    try {
        app.parse(argc, argv);
    } catch (const Exit& e) {
        return e.code;  // a subcommand failed and has said why
    } catch (const CLI::Success& e) {
        // Prints the help or version text and returns CLI11's success code.
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        Say(CommandOf(app), UsageFault(app, e, argc, argv));
        std::fprintf(stderr, "Run with --help for more information.\n");
        return kExitUsage;
    }
    return kExitDone;
}
