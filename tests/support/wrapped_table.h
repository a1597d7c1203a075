// The host table with test wraps around some of its slots: how tests watch the seam or make
// the host refuse, without a hook in the host. It decorates the host's table
// (Host::DecorateTables), so the modules initialised while it lives get the wrapped table; the
// host's own tables are never touched. Every wrapped slot passes through to the host's slot
// unless the test asks otherwise. One WrappedTable at a time: the wrapped C slots carry no
// context and find it through a static.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "c4d_host.h"

namespace rh {
class Host;
}

namespace rh::test {

class WrappedTable {
public:
    explicit WrappedTable(Host& host);
    // The host's own table again for modules initialised later; those that hold the wrapped
    // one keep calling through it, which then passes everything on.
    ~WrappedTable();
    WrappedTable(const WrappedTable&) = delete;
    WrappedTable& operator=(const WrappedTable&) = delete;

    // A table with `api_version` at its head (the host keeps it alive), for an init call.
    HostTable* TableOfVersion(int32_t api_version);
    // The wraps set any time back to passing on, and the counts to zero.
    void Clear();

    // ---- set before the module is loaded --------------------------------------------------
    int32_t api_version = HOST_API_VERSION;           // at the head of the table handed to modules
    std::string resource_dir;                         // resources.load reads this folder instead of the one asked for
    bool no_resources = false;                        // resources.load finds nothing
    std::set<int32_t> refuse_plugins;                 // plugins.register_plugin refuses these ids
    bool no_description_library = false;              // plugins.find does not find the library
    std::optional<int32_t> description_library_size;  // the library's table announces this
    std::set<int32_t> refuse_descriptions;            // description.register_description refuses these

    // ---- set any time ---------------------------------------------------------------------
    // render.get_initial_volume_data: sees the render, the index and the context the host
    // gives, and answers the context to give. [render-controller]
    std::function<HVolumeData*(HRender*, int32_t, HVolumeData*)> initial_volume_data;
    std::atomic<bool> fail_bitmap_alloc{false};  // bitmap.alloc answers null
    std::function<void()> on_resource_release;   // before resources.release goes on

    // ---- what went through ----------------------------------------------------------------
    std::atomic<uint64_t> bitmaps_made{0};
    std::atomic<uint64_t> bitmap_free_calls{0};  // null handles included
    std::atomic<uint64_t> render_calls{0};       // render.render_document begun
    std::atomic<uint64_t> render_returns{0};     // ... and returned
    std::atomic<int32_t> last_render_result{RENDERRESULT_OK};
    std::atomic<uint64_t> sleeps{0};                  // system.sleep calls, counted as they begin
    int ResourceLoads(const std::string& dir) const;  // as the module named the folder
    int DescriptionCalls(int32_t id) const;
    std::vector<int32_t> RegistrationCalls() const;  // ids, in order
    // Console lines and registrations in the order they came: "print <line>", "register <id>".
    std::vector<std::string> Events() const;

private:
    friend struct WrappedSlots;
    Host& host_;
    mutable std::mutex mutex_;
    std::map<std::string, int> resource_loads_;
    std::map<int32_t, int> description_calls_;
    std::vector<int32_t> registration_calls_;
    std::vector<std::string> events_;
};

}  // namespace rh::test
