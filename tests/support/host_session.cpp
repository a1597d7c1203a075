#include "support/host_session.h"

#include "table/checks.h"

namespace rh::test {

std::string VornModulePath() {
    std::string error;
    for (const std::string& file : module::FindModules(VORN_PLUGIN_DIR, error)) return file;
    return std::string(VORN_PLUGIN_DIR) + "/vornshader" + module::ModuleExtensions().front();
}

HostSession::HostSession(SessionOptions options) {
    auto& registry = host();
    registry.EndAll();  // nothing of an earlier test may linger
    registry.ResetDiagnostics();
    if (options.before_load) options.before_load(registry);
    module::LoadOptions load;
    load.api_version = options.api_version;
    load.resource_dir_override = options.resource_dir_override;
    load.no_resources = options.no_resources;
    module_ = registry.Load(options.module, load, load_error_);
    if (module_ && options.start) module_->StartUp();
}

HostSession::~HostSession() {
    EndAndUnload();
    // Faults and refusals armed for this session must not reach whatever the process runs next.
    host().memory().ClearFaults();
    host().plugins().hooks() = module::RegistrationHooks{};
}

int32_t HostSession::Call(int32_t action, void* p1, void* p2, void* p3) {
    return module_ ? module_->Call(action, p1, p2, p3) : C4DPL_ERROR;
}

bool HostSession::StartUp() { return module_ && module_->StartUp(); }

std::vector<std::string> HostSession::ConsoleLines() const { return module::Registry().console().Lines(); }

std::vector<const HPlugin*> HostSession::Plugins() const {
    std::vector<const HPlugin*> own;
    for (const HPlugin* p : module::Registry().plugins().All())
        if (module_ && p->owner == module_) own.push_back(p);
    return own;
}

const HPlugin* HostSession::Plugin(int32_t id, int32_t type) const {
    return module::Registry().plugins().Find(id, type);
}

std::unique_ptr<module::PluginNode> HostSession::CreateNode(int32_t id, int32_t type) const {
    const HPlugin* p = Plugin(id, type);
    return p ? module::PluginNode::Create(*p) : nullptr;
}

size_t HostSession::Violations() const { return table::ViolationCount(); }

size_t HostSession::EndAndUnload() {
    if (!module_) return memory().LiveCount();
    host().Unload(module_);
    module_ = nullptr;
    return memory().LiveCount();
}

}  // namespace rh::test
