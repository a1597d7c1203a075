// renderhost: the stand-in host's command line. Each subcommand lives in its own file; the exit
// codes are those of cli/messages.h.
#include <cstdlib>

#include "cli/commands.h"
#include "cli/messages.h"
#include "table/host.h"

namespace rh::cli {

std::string DefaultPluginDir() {
    const char* env = std::getenv("RENDERHOST_PLUGINS");
    if (env && *env) return env;
    return VORN_DEFAULT_PLUGIN_DIR;
}

namespace {

std::vector<CLI::App*> Subcommands(CLI::App& app) {
    return app.get_subcommands([](CLI::App*) { return true; });
}

std::string SubcommandNames(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : Subcommands(app)) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

bool IsSubcommand(CLI::App& app, const std::string& word) {
    for (CLI::App* sub : Subcommands(app))
        if (sub->check_name(word)) return true;
    return false;
}

// What is wrong with the command line. Before the subcommand, CLI11 reports what it misses
// (a subcommand, a subcommand's arguments) rather than the word it did not know: that word is
// named instead.
std::string UsageFault(CLI::App& app, const CLI::ParseError& error, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (IsSubcommand(app, word)) break;
        if (word.size() > 1 && word[0] == '-') return "unknown option '" + Echo(word) + "'";
        return "unknown subcommand '" + Echo(word) + "' (" + SubcommandNames(app) + ")";
    }
    if (app.get_subcommands().empty()) return "a subcommand is required (" + SubcommandNames(app) + ")";
    return error.what();
}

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
    app.require_subcommand(1);
    AddListCommand(app, host);
    AddInfoCommand(app, host);
    AddRenderCommand(app, host);
#ifndef _WIN32
    AddValidateCommand(app, host);  // its cases run in forked children
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();  // a subcommand failed and has said why
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        Say(CommandOf(app), UsageFault(app, e, argc, argv));
        std::fprintf(stderr, "Run with --help for more information.\n");
        return kExitUsage;
    }
    return kExitDone;
}
