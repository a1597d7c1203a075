#include "module/start_up_trial.h"

#include <cstdio>
#include <sstream>

#include "core/child_process.h"
#include "module/registry.h"

namespace rh::module {

namespace {

// The child's answer when the module could not be loaded at all, and the line that says why.
constexpr int kRefused = 2;
constexpr const char* kRefusal = "@refused ";

}  // namespace

std::string TryStartUp(ModuleRegistry& registry, const std::string& file, double seconds) {
    core::ChildResult child = core::RunForked(
        [&registry, &file] {
            std::string error;
            Module* module = registry.Load(file, error);
            if (!module) {
                std::printf("\n%s%s\n", kRefusal, error.c_str());
                return kRefused;
            }
            module->StartUp();
            return 0;  // not ended: the host's own load starts it again
        },
        seconds);
    if (child.ExitedWith(0)) return {};
    if (child.ExitedWith(kRefused)) {
        // The loader's own message, as a direct load would give it.
        std::string why;
        std::istringstream lines(child.output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(kRefusal, 0) == 0) why = line.substr(std::string(kRefusal).size());
        if (!why.empty()) return why;
    }
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.0f s", seconds);
    switch (child.end) {
        case core::ChildResult::End::Signalled:
            return file + ": crashed while it was loaded or started (" + child.Describe() + "); not loaded";
        case core::ChildResult::End::TimedOut:
            return file + ": its start-up did not return within " + limit + "; not loaded";
        case core::ChildResult::End::NotStarted:
            return file + ": its start-up could not be tried in a child process (" + child.output + "); not loaded";
        default: return file + ": the trial of its start-up ended with " + child.Describe() + "; not loaded";
    }
}

}  // namespace rh::module
