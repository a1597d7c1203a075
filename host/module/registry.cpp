/*
 * Loads modules, drives their start-up and takes them down, refusing to unload any module whose
 * plug-in nodes are still alive. Load only maps the library and finds c4d_main; LoadAll adds the
 * trial run, StartUp and cleanup after a failure. Unload ends the module, reports what was
 * allocated since its load serial, drops its plug-ins, closes the library and then destroys the
 * Module, in that order. mutex_ guards modules_ only for short list operations, so calls into
 * modules run without holding it.
 */
#include "module/registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace rh::module {

ModuleRegistry::ModuleRegistry(HandleRegistry& handles, core::TrackedAllocator& memory, core::Console& console,
                               const void* description_library, TableSource table)
    : handles_(handles),
      memory_(memory),
      console_(console),
      table_(std::move(table)),
      plugins_(handles, description_library) {}

ModuleRegistry::~ModuleRegistry() {
    std::lock_guard lock(mutex_);
    for (const auto& m : modules_)
        if (m->live_nodes() > 0) {
            std::fprintf(stderr, "renderhost: module %s stays loaded: %zu nodes of it outlive the host\n",
                         m->name().c_str(), m->live_nodes());
            // The library is kept mapped so the code behind the surviving nodes stays callable.
            m->library_->KeepLoaded();
        }
}

Module* ModuleRegistry::Load(const std::string& file, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        error = "'" + file + "' is not a file";
        return nullptr;
    }
    // Made absolute and normalised so the module's path and name do not depend on the working
    // directory.
    const std::string path = fs::absolute(file).lexically_normal().string();
    std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, error);
    if (!library) return nullptr;
    auto main = reinterpret_cast<ModuleMain>(library->Symbol("c4d_main"));
    if (!main) {
        error = path + " exports no c4d_main";
        return nullptr;
    }
    // The allocator's last serial at this point marks where the module's own blocks begin, which
    // Unload's leak report relies on.
    auto module = std::make_unique<Module>(*this, path, std::move(library), main, memory_.LastSerial());
    Module* raw = module.get();
    std::lock_guard lock(mutex_);
    modules_.push_back(std::move(module));
    return raw;
}

std::vector<Module*> ModuleRegistry::LoadAll(const std::string& path, std::vector<std::string>& errors,
                                             double trial_seconds) {
    std::vector<Module*> started;
    std::string error;
    std::vector<std::string> files = FindModules(path, error);
    if (files.empty()) {
        errors.push_back(error);
        return started;
    }
    for (const std::string& file : files) {
        error.clear();
#ifndef _WIN32
        if (trial_seconds > 0) {
            // The trial runs start-up in a child process; a module that fails there is never
            // loaded into this process.
            error = TryStartUp(*this, file, trial_seconds);
            if (!error.empty()) {
                errors.push_back(error);
                continue;
            }
        }
#else
        (void)trial_seconds;  // no fork: modules are loaded directly
#endif
        Module* module = Load(file, error);
        if (!module) {
            errors.push_back(error);
            continue;
        }
        if (!module->StartUp()) {
            // StartUp stops at a refused init, so the last step is that init and its answer is the
            // one reported. Unload then skips End, because the module is not initialised.
            errors.push_back(module->name() + ": initialisation answered " +
                             std::to_string(module->steps().back().answer));
            Unload(module);
            continue;
        }
        started.push_back(module);
    }
    return started;
}

std::string ModuleRegistry::Unload(Module* module) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; });
        // An unknown module is not an error: the answer is an empty report.
        if (it == modules_.end()) return {};
    }
    // Their instances and entry points are the module's: neither end it nor unmap it under them.
    if (const size_t nodes = module->live_nodes()) {
        const std::string refusal = "module " + module->name() + " not unloaded: " + std::to_string(nodes) +
                                    (nodes == 1 ? " node" : " nodes") + " of its plug-ins alive";
        std::fprintf(stderr, "renderhost: %s\n", refusal.c_str());
        return refusal;
    }
    std::string report;
    // End is sent at most once, and a module that was never initialised gets neither End nor a
    // leak report.
    if (module->initialised() && !module->ended()) {
        module->End();
        report = memory_.LeakReport(module->load_serial());
        module->leak_report_ = report;
        if (!report.empty())
            std::fprintf(stderr, "renderhost: module %s ended with %s", module->name().c_str(), report.c_str());
    }
    // The plug-ins are dropped before the library closes, so Find never returns a record whose
    // entries point into unmapped code.
    plugins_.RemoveOwnedBy(module);
    module->library_->Close();
    std::lock_guard lock(mutex_);
    // Erasing the entry destroys the Module.
    modules_.erase(std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; }));
    return report;
}

void ModuleRegistry::EndAll() {
    // Works on a snapshot because Unload takes mutex_ itself.
    std::vector<Module*> loaded = modules();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) Unload(*it);
}

std::vector<Module*> ModuleRegistry::modules() const {
    std::lock_guard lock(mutex_);
    std::vector<Module*> all;
    for (const auto& m : modules_) all.push_back(m.get());
    return all;
}

std::unique_ptr<HResource> ModuleRegistry::LoadResources(const std::string& dir) {
    std::string error;
    std::unique_ptr<HResource> res = module::LoadResources(handles_, dir, error);
    if (!res) std::fprintf(stderr, "renderhost: no resources: %s\n", error.c_str());
    return res;
}

}  // namespace rh::module
