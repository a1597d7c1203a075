// The module registry: the loaded modules, their plug-ins, the allocator and the console that
// every module shares. It is the one process-wide object of the host besides the handle
// registry (core/handles) and the violation log (table/checks): the function table's C slots
// carry no context, so they reach the host through it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory.h"
#include "module/module.h"
#include "module/plugin_registry.h"
#include "module/resources.h"

namespace rh::module {

class ModuleRegistry {
public:
    ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    core::TrackedAllocator& memory() { return memory_; }
    core::Console& console() { return console_; }
    PluginRegistry& plugins() { return plugins_; }

    // Loads a module file and finds c4d_main; calls nothing yet. Null with `error` set when
    // the file cannot be loaded or exports no c4d_main.
    Module* Load(const std::string& file, const LoadOptions& options, std::string& error);
    // Loads every module that FindModules sees in `path` and starts each (Module::StartUp).
    // Modules that fail to load or to initialise are left out, with a line in `errors`.
    std::vector<Module*> LoadAll(const std::string& path, const LoadOptions& options,
                                 std::vector<std::string>& errors);
    // Ends the module when it was initialised, prints what it left allocated, drops its
    // plug-ins and unloads it. Returns the leak report (empty when nothing was left).
    std::string Unload(Module* module);
    // Unload for every module, in the reverse order of loading. Also runs at process exit.
    void EndAll();
    std::vector<Module*> modules() const;

    // The module whose c4d_main is running, null outside such a call; returns the previous one.
    const Module* SetCalling(const Module* module) { return calling_.exchange(module); }
    const Module* calling() const { return calling_.load(); }

    // The resource table's load: the calling module's options (override, no resources) apply.
    // Null with a message on stderr when there are none.
    std::unique_ptr<HResource> LoadResources(const std::string& dir);
    // How often resources were asked for `dir` (as the module named it).
    int ResourceLoadCount(const std::string& dir) const;

    // For tests: console, allocator log and faults, registration hooks, resource counts and
    // the violation log back to their start. Loaded modules are not touched.
    void ResetDiagnostics();

    // For tests: runs when a module releases its resources, before they go.
    std::function<void()> on_resource_release;

private:
    const Module* OwnerOfDirectory(const std::string& dir) const;

    core::TrackedAllocator memory_;
    core::Console console_;
    PluginRegistry plugins_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::atomic<const Module*> calling_{nullptr};
    mutable std::mutex mutex_;  // modules_ and resource_loads_
    std::map<std::string, int> resource_loads_;
    bool exit_hook_installed_ = false;
};

// The process-wide registry: made on first use, never destroyed.
ModuleRegistry& Registry();

}  // namespace rh::module
