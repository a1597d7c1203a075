// Drives one module as the host does, for tests: a fresh host, the module loaded into it (the
// host's table wrapped so that the test can watch and bend the seam), the start-up run or left
// to the test, and what the host saw. One session at a time: the table's slots serve the one
// current host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "module/plugin_node.h"
#include "support/wrapped_table.h"
#include "table/host.h"

namespace rh::test {

// The built vornshader module.
std::string VornModulePath();

class HostSession;

struct SessionOptions {
    std::string module = VornModulePath();
    // Runs before the module is loaded: arrange refusals, another API version, faults.
    std::function<void(HostSession&)> arrange;
    bool start = true;  // init, message 1 and start right away
};

class HostSession {
public:
    explicit HostSession(SessionOptions options = {});
    // Ends and unloads the module, then the host goes.
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Whether the module was found and loaded; else why not.
    bool loaded() const { return module_ != nullptr; }
    const std::string& load_error() const { return load_error_; }

    Host& host() { return host_; }
    WrappedTable& table() { return table_; }
    module::Module& module() { return *module_; }
    core::TrackedAllocator& memory() { return host_.memory(); }
    HandleRegistry& handles() { return host_.handles(); }

    // c4d_main, raw.
    int32_t Call(int32_t action, void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr);
    // The start-up sequence; false when init was refused.
    bool StartUp();

    std::vector<std::string> ConsoleLines();
    std::vector<const HPlugin*> Plugins();  // the module's, in registration order
    const HPlugin* Plugin(int32_t id, int32_t type);
    // A node of a registered plug-in (allocator, defaults, Init), or null.
    std::unique_ptr<module::PluginNode> CreateNode(int32_t id, int32_t type);
    size_t Violations();

    // Ends (when started) and unloads the module; the live blocks left after the end.
    size_t EndAndUnload();

private:
    Host host_;
    WrappedTable table_{host_};
    module::Module* module_ = nullptr;
    std::string load_error_;
};

}  // namespace rh::test
