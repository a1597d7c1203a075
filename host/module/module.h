// One plug-in module: its library, its entry point c4d_main and the answers it gave.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects.h"
#include "module/shared_library.h"

namespace rh::module {

class ModuleRegistry;

// A module's only export, c4d_main, as the host calls it: an action and three arguments. A
// plain function type of this layer's own, so that it never sees the seam (table/ checks it is
// the seam's); the host table p1 hands over at init comes from table/ as an opaque pointer.
using ModuleMain = int32_t (*)(int32_t action, void* p1, void* p2, void* p3);

// c4d_main's actions, and its answers beyond 1.
constexpr int32_t kActionInitSys = 1;  // p1 the host table, p3 the module file's name
constexpr int32_t kActionStart = 2;
constexpr int32_t kActionEnd = 3;
constexpr int32_t kActionVersion = 4;
constexpr int32_t kActionMessage = 6;  // p1 the message, p2 its data
constexpr int32_t kAnswerError = -1;
// The message that has a module load its resources.
constexpr int32_t kMessageInitResources = 1;

// One call of c4d_main and its answer.
struct Step {
    int32_t action;
    int32_t answer;
};

class Module {
public:
    Module(ModuleRegistry& registry, std::string path, std::unique_ptr<SharedLibrary> library, ModuleMain main,
           uint64_t load_serial);

    const std::string& path() const { return path_; }
    std::string name() const;       // the file name without its extension
    std::string directory() const;  // where the module file lies

    // c4d_main with anything; recorded like the lifecycle steps.
    int32_t Call(int32_t action, void* p1, void* p2, void* p3);

    // The lifecycle, one step each.
    int32_t Init();  // p1 the registry's host table, p3 the module file's path
    int32_t SendMessage(int32_t id, void* data = nullptr);
    int32_t Start();
    int32_t End();
    // Init, message 1 and start as a host does at start-up; false when init was refused
    // (the module is then neither sent the message nor started).
    bool StartUp();

    const std::vector<Step>& steps() const { return steps_; }
    // An init call was answered 1 / an end call followed it.
    bool initialised() const { return initialised_; }
    bool ended() const { return ended_; }
    // The allocator's serial when the module was loaded: blocks after it are the module's.
    uint64_t load_serial() const { return load_serial_; }
    // What was still allocated after the final end call, empty when nothing.
    const std::string& leak_report() const { return leak_report_; }
    // Nodes of its plug-ins (shaders, video posts) alive now: their instances and entry points
    // are the module's, so it is neither ended nor unloaded while there are any. [any-thread]
    size_t live_nodes() const { return live_nodes_.load(std::memory_order_acquire); }

private:
    friend class ModuleRegistry;
    friend class PluginNode;  // counts itself in live_nodes_

    ModuleRegistry& registry_;
    std::string path_;
    std::unique_ptr<SharedLibrary> library_;
    ModuleMain main_;
    uint64_t load_serial_;
    HFilename path_handle_;  // p3 of the init call; the module copies it
    std::vector<Step> steps_;
    bool initialised_ = false;
    bool ended_ = false;
    std::string leak_report_;
    mutable std::atomic<size_t> live_nodes_{0};
};

// File extensions of modules on this platform.
const std::vector<std::string>& ModuleExtensions();

// The module files in `path`: a module file itself, or every module file in the folder and in
// its subfolders one level down (a plug-in folder holds one folder per module). Sorted.
// Empty with `error` set when `path` does not exist or holds no module.
std::vector<std::string> FindModules(const std::string& path, std::string& error);

}  // namespace rh::module
