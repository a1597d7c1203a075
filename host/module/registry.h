// The module registry: the loaded modules and their plug-ins. It drives each module's
// c4d_main and hands it the host table it is given to hand out; it knows nothing of what
// stands behind that table, which is table/'s and opaque here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/handles.h"
#include "core/memory.h"
#include "module/module.h"
#include "module/plugin_registry.h"
#include "module/resources.h"
#include "module/start_up_trial.h"

namespace rh::module {

class ModuleRegistry {
public:
    // The host table a module's init call is handed (table/ makes it; opaque here). [main-thread]
    using TableSource = std::function<const void*()>;

    // `description_library` is the table of the host's description library (PluginRegistry).
    ModuleRegistry(HandleRegistry& handles, core::TrackedAllocator& memory, core::Console& console,
                   const void* description_library, TableSource table);
    // A module still here because nodes of it are alive keeps its library loaded.
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    HandleRegistry& handles() { return handles_; }
    core::TrackedAllocator& memory() { return memory_; }
    core::Console& console() { return console_; }
    PluginRegistry& plugins() { return plugins_; }
    const PluginRegistry& plugins() const { return plugins_; }
    const void* table() const { return table_(); }

    // Loads a module file and finds c4d_main; calls nothing yet. Null with `error` set when
    // the file cannot be loaded or exports no c4d_main.
    Module* Load(const std::string& file, std::string& error);
    // Loads every module that FindModules sees in `path` and starts each (Module::StartUp).
    // Modules that fail to load or to initialise are left out, with a line in `errors`. On POSIX
    // each module's start-up is first tried in a child process for up to `trial_seconds` (0: no
    // trial), and a module that crashed or hung there is left out too (start_up_trial.h).
    std::vector<Module*> LoadAll(const std::string& path, std::vector<std::string>& errors,
                                 double trial_seconds = kStartUpTrialSeconds);
    // Ends the module when it was initialised, prints what it left allocated, drops its
    // plug-ins and unloads it. Returns the leak report (empty when nothing was left).
    // Refused while nodes of its plug-ins are alive (Module::live_nodes): the module then stays
    // loaded, started and registered, and the answer says why; unload it once they are gone.
    std::string Unload(Module* module);
    // Unload for every module, in the reverse order of loading; refused ones stay.
    void EndAll();
    std::vector<Module*> modules() const;

    // The module whose c4d_main is running, null outside such a call; returns the previous one.
    const Module* SetCalling(const Module* module) { return calling_.exchange(module); }
    const Module* calling() const { return calling_.load(); }

    // The resources below `dir`, for the resource table's load. Null with a message on stderr
    // when there are none.
    std::unique_ptr<HResource> LoadResources(const std::string& dir);

private:
    HandleRegistry& handles_;
    core::TrackedAllocator& memory_;
    core::Console& console_;
    TableSource table_;
    PluginRegistry plugins_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::atomic<const Module*> calling_{nullptr};
    mutable std::mutex mutex_;  // modules_
};

}  // namespace rh::module
