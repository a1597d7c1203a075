// Drives one module as the host does, for tests: loads it with chosen options, runs the
// start-up (or lets the test call c4d_main itself) and exposes what the host saw. One session
// at a time: the host's registries are process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "module/plugin_node.h"
#include "module/registry.h"

namespace rh::test {

// The built vornshader module.
std::string VornModulePath();

struct SessionOptions {
    std::string module = VornModulePath();
    int32_t api_version = HOST_API_VERSION;
    std::string resource_dir_override;  // a directory holding resources/
    bool no_resources = false;
    // Runs after the host is reset and before the module is loaded: arrange faults and hooks.
    std::function<void(module::ModuleRegistry&)> before_load;
    bool start = true;  // init, message 1 and start right away
};

class HostSession {
public:
    explicit HostSession(SessionOptions options = {});
    // Ends and unloads, then disarms the session's allocation faults and registration hooks.
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Whether the module was found and loaded; else why not.
    bool loaded() const { return module_ != nullptr; }
    const std::string& load_error() const { return load_error_; }

    module::Module& module() { return *module_; }
    module::ModuleRegistry& host() { return module::Registry(); }
    core::TrackedAllocator& memory() { return host().memory(); }

    // c4d_main, raw.
    int32_t Call(int32_t action, void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr);
    // The start-up sequence; false when init was refused.
    bool StartUp();

    std::vector<std::string> ConsoleLines() const;
    std::vector<const HPlugin*> Plugins() const;  // the module's, in registration order
    const HPlugin* Plugin(int32_t id, int32_t type) const;
    // A node of a registered plug-in (allocator, defaults, Init), or null.
    std::unique_ptr<module::PluginNode> CreateNode(int32_t id, int32_t type) const;
    size_t Violations() const;

    // Ends (when started) and unloads the module; the live blocks left after the end.
    size_t EndAndUnload();

private:
    module::Module* module_ = nullptr;
    std::string load_error_;
};

}  // namespace rh::test
