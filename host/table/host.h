// The host: everything the stand-in host keeps for as long as it runs, in one object. The
// layers below take references to the parts they need; the function table's C slots, which
// carry no context, reach the one current host through table/current_host.h.
//
// This header does not need the seam's: the table handed to modules is only named here, and
// what a decorator changes in it is the business of code that sees c4d_host.h (tests and
// benchmarks), apart from the revision it announces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/handles.h"
#include "core/memory.h"
#include "core/thread_log.h"
#include "module/registry.h"
#include "render/renderer.h"
#include "render/stats.h"
#include "scene/loader.h"
#include "table/violations.h"

struct HostTable;

namespace rh {

class Host {
public:
    // What a decorator works on: the table being made, whose API version it may change, and
    // copies of its families, which the host keeps for as long as it lives.
    class TableEdit {
    public:
        TableEdit(HostTable& table, std::deque<std::shared_ptr<const void>>& kept) : table(table), kept_(kept) {}
        HostTable& table;
        // The revision the table announces (api_version): an older host, for a module's check.
        void SetApiVersion(int32_t version);
        // A copy of the family `family` points at, which `family` then points at: change its
        // slots. The host's own tables are never written.
        template <class Family>
        Family& Copy(const Family*& family) {
            auto copy = std::make_shared<Family>(*family);
            kept_.push_back(copy);
            family = copy.get();
            return *copy;
        }

    private:
        std::deque<std::shared_ptr<const void>>& kept_;
    };
    // Changes the table handed to modules: how tests and benchmarks watch or bend the seam.
    using TableDecorator = std::function<void(TableEdit&)>;

    // The new host becomes the current one, whose services the function table's slots give.
    // One host at a time.
    Host();
    // Ends and unloads every module, then stops being the current host.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HandleRegistry& handles() { return handles_; }
    core::TrackedAllocator& memory() { return memory_; }
    core::Console& console() { return console_; }
    core::ThreadLog& threads() { return threads_; }
    render::RenderStats& stats() { return stats_; }
    table::ViolationLog& violations() { return violations_; }
    module::ModuleRegistry& modules() { return modules_; }
    module::PluginRegistry& plugins() { return modules_.plugins(); }

    // The table a module's init call is handed: the host's own, through the decorator if
    // one is set. Tables handed out stay valid for the host's life.
    HostTable* table();
    // Modules initialised from now on get the table made through `decorator` (when it is
    // next asked for); null: the host's own again.
    void DecorateTables(TableDecorator decorator);

    // A scene file, with the shaders it names found among the registered plug-ins.
    std::unique_ptr<scene::Document> LoadScene(const std::string& path, std::string* error,
                                               int32_t filter = scene::kLoadObjects | scene::kLoadMaterials);
    // A render that this host observes.
    int32_t Render(const render::RenderRequest& request) { return render::RenderDocument(request, stats_); }

    // What the host observed back to nothing: console, allocator log and faults, render
    // statistics, thread names, violations and registration refusals. Loaded modules and live
    // objects stay.
    void Reset();

private:
    HandleRegistry handles_;  // first made, last gone: every other part holds handles
    core::TrackedAllocator memory_;
    core::Console console_;
    core::ThreadLog threads_;
    render::RenderStats stats_;
    table::ViolationLog violations_;
    std::mutex tables_mutex_;
    TableDecorator decorator_;
    std::vector<std::unique_ptr<HostTable>> tables_;    // every table handed out, the current one last
    std::deque<std::shared_ptr<const void>> families_;  // the decorators' copies of families
    bool table_current_ = false;                        // the last one was made with the decorator now set
    module::ModuleRegistry modules_;
};

}  // namespace rh
