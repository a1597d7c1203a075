/*
 * Loads one module into a fresh host for a test. The constructor runs the test's arrange hook,
 * loads the module through the host's module list, and runs the start-up unless options.start is
 * false. The destructor ends and unloads the module. When loading failed, Call answers
 * module::kAnswerError and StartUp answers false, so the null module is never touched.
 */
#include "support/host_session.h"

namespace rh::test {

std::string VornModulePath() {
    std::string error;
    // The first module that FindModules reports is used, and its error text is dropped. When none
    // is found, the fallback is VORN_PLUGIN_DIR plus "/vornshader" plus the first of the
    // platform's module extensions.
    for (const std::string& file : module::FindModules(VORN_PLUGIN_DIR, error)) return file;
    return std::string(VORN_PLUGIN_DIR) + "/vornshader" + module::ModuleExtensions().front();
}

HostSession::HostSession(SessionOptions options) {
    if (options.arrange) options.arrange(*this);
    module_ = host_.modules().Load(options.module, load_error_);
    if (module_ && options.start) module_->StartUp();
}

HostSession::~HostSession() { EndAndUnload(); }

int32_t HostSession::Call(int32_t action, void* p1, void* p2, void* p3) {
    return module_ ? module_->Call(action, p1, p2, p3) : module::kAnswerError;
}

bool HostSession::StartUp() { return module_ && module_->StartUp(); }

std::vector<std::string> HostSession::ConsoleLines() { return host_.console().Lines(); }

std::vector<const HPlugin*> HostSession::Plugins() {
    std::vector<const HPlugin*> own;
    for (const HPlugin* p : host_.plugins().All())
        if (module_ && p->owner == module_) own.push_back(p);
    return own;
}

const HPlugin* HostSession::Plugin(int32_t id, int32_t type) { return host_.plugins().Find(id, type); }

std::unique_ptr<module::PluginNode> HostSession::CreateNode(int32_t id, int32_t type) {
    const HPlugin* p = Plugin(id, type);
    return p ? module::PluginNode::Create(host_.handles(), *p) : nullptr;
}

size_t HostSession::Violations() { return host_.violations().Count(); }

size_t HostSession::EndAndUnload() {
    // With no module loaded, or after an earlier explicit call, this only reports the live count,
    // so the destructor never unloads twice.
    if (!module_) return memory().LiveCount();
    host_.modules().Unload(module_);
    module_ = nullptr;
    return memory().LiveCount();
}

}  // namespace rh::test
