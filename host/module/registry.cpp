#include "module/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "table/checks.h"
#include "table/description_library.h"

namespace fs = std::filesystem;

namespace rh::module {

ModuleRegistry::ModuleRegistry() : plugins_(table::DescriptionLibraryTable()) {}

Module* ModuleRegistry::Load(const std::string& file, const LoadOptions& options, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        error = "'" + file + "' is not a file";
        return nullptr;
    }
    const std::string path = fs::absolute(file).lexically_normal().string();
    std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(path, error);
    if (!library) return nullptr;
    auto main = reinterpret_cast<HModuleMain>(library->Symbol("c4d_main"));
    if (!main) {
        error = path + " exports no c4d_main";
        return nullptr;
    }
    auto module = std::make_unique<Module>(*this, path, std::move(library), main, options, memory_.LastSerial());
    Module* raw = module.get();
    std::lock_guard lock(mutex_);
    modules_.push_back(std::move(module));
    if (!exit_hook_installed_) {
        // Modules still loaded at exit are ended and unloaded as a host would on quitting.
        std::atexit([] { Registry().EndAll(); });
        exit_hook_installed_ = true;
    }
    return raw;
}

std::vector<Module*> ModuleRegistry::LoadAll(const std::string& path, const LoadOptions& options,
                                             std::vector<std::string>& errors) {
    std::vector<Module*> started;
    std::string error;
    std::vector<std::string> files = FindModules(path, error);
    if (files.empty()) {
        errors.push_back(error);
        return started;
    }
    for (const std::string& file : files) {
        error.clear();
        Module* module = Load(file, options, error);
        if (!module) {
            errors.push_back(error);
            continue;
        }
        if (!module->StartUp()) {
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
        if (it == modules_.end()) return {};
    }
    std::string report;
    if (module->initialised() && !module->ended()) {
        module->End();
        report = memory_.LeakReport(module->load_serial());
        module->leak_report_ = report;
        if (!report.empty())
            std::fprintf(stderr, "renderhost: module %s ended with %s", module->name().c_str(), report.c_str());
    }
    plugins_.RemoveOwnedBy(module);
    module->library_->Close();
    std::lock_guard lock(mutex_);
    modules_.erase(std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.get() == module; }));
    return report;
}

void ModuleRegistry::EndAll() {
    for (;;) {
        Module* last = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (modules_.empty()) return;
            last = modules_.back().get();
        }
        Unload(last);
    }
}

std::vector<Module*> ModuleRegistry::modules() const {
    std::lock_guard lock(mutex_);
    std::vector<Module*> all;
    for (const auto& m : modules_) all.push_back(m.get());
    return all;
}

const Module* ModuleRegistry::OwnerOfDirectory(const std::string& dir) const {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    for (const auto& m : modules_)
        if (fs::equivalent(m->directory(), dir, ec)) return m.get();
    return nullptr;
}

std::unique_ptr<HResource> ModuleRegistry::LoadResources(const std::string& dir) {
    {
        std::lock_guard lock(mutex_);
        ++resource_loads_[dir];
    }
    const Module* module = calling();
    if (!module) module = OwnerOfDirectory(dir);
    std::string from = dir;
    if (module && module->options().no_resources) return nullptr;
    if (module && !module->options().resource_dir_override.empty()) from = module->options().resource_dir_override;
    std::string error;
    std::unique_ptr<HResource> res = module::LoadResources(from, error);
    if (!res) std::fprintf(stderr, "renderhost: no resources: %s\n", error.c_str());
    return res;
}

int ModuleRegistry::ResourceLoadCount(const std::string& dir) const {
    std::lock_guard lock(mutex_);
    auto it = resource_loads_.find(dir);
    return it == resource_loads_.end() ? 0 : it->second;
}

void ModuleRegistry::ResetDiagnostics() {
    console_.Clear();
    memory_.Reset();
    on_resource_release = nullptr;
    plugins_.ResetHooks();
    {
        std::lock_guard lock(mutex_);
        resource_loads_.clear();
    }
    table::ClearViolations();
}

ModuleRegistry& Registry() {
    static ModuleRegistry* registry = new ModuleRegistry;
    return *registry;
}

}  // namespace rh::module
