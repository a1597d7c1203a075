// renderhost list: loads every module of a plug-in folder and shows what they registered.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "table/host.h"

namespace rh::cli {

namespace {

// Each column's width is its widest cell over all rows, even when rows differ in length. Every
// cell except a row's last is padded to that width plus two spaces, so lines end without trailing
// blanks; an id column 2 wide puts "7" and three spaces before the type.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

void RunList(Host& host, const ListOptions& options) {
    module::ModuleRegistry& registry = host.modules();
    // The echo is on only while the modules load, so their start-up output appears and nothing
    // later is echoed.
    host.console().SetEcho(stdout);  // the modules' banners as they come
    std::vector<std::string> errors;
    std::vector<module::Module*> started = registry.LoadAll(options.plugins, errors);
    host.console().SetEcho(nullptr);
    for (const auto& e : errors) Say("", e);
    std::fflush(stderr);
    // With no module started there is nothing to list: the errors already printed are the whole
    // output.
    if (started.empty()) throw Exit{kExitFailed};

    std::vector<std::vector<std::string>> rows = {{"id", "type", "name", "hidden", "description"}};
    for (const HPlugin* p : registry.plugins().All())
        rows.push_back({std::to_string(p->id), module::PluginTypeName(p->type), p->name, p->hidden() ? "yes" : "no",
                        p->description ? p->description->name : "none"});
    std::printf("\n");
    PrintTable(rows);

    if (options.alloc_log) {
        std::printf("\nallocations by call site:\n");
        for (const auto& [tag, count] : registry.memory().AllocationLog())
            std::printf("  %s: %llu\n", tag.c_str(), static_cast<unsigned long long>(count));
    }
    std::fflush(stdout);
    registry.EndAll();  // leak reports, if any, go to stderr
    // Some modules failing while others started still prints the table, then fails the command.
    if (!errors.empty()) throw Exit{kExitFailed};
}

}  // namespace rh::cli
