#include <deque>
#include <mutex>

#include "table/families.h"

namespace rh::table {

// Tables for other API versions (tests hand old versions to modules) outlive every module:
// never destroyed, so a module ended during process exit still reaches its host.
const HostTable* MakeHostTable(int32_t api_version) {
    static std::mutex& mutex = *new std::mutex;
    static std::deque<HostTable>& tables = *new std::deque<HostTable>;
    std::lock_guard lock(mutex);
    for (const auto& t : tables)
        if (t.api_version == api_version) return &t;
    HostTable t{};
    t.api_version = api_version;
    t.memory = MemoryTable();
    t.console = ConsoleTable();
    t.system = SystemTable();
    t.plugins = PluginTable();
    t.resources = ResourceTable();
    t.string = StringTable();
    t.filename = FilenameTable();
    t.gedata = GeDataTable();
    t.container = ContainerTable();
    t.node = NodeTable();
    t.document = DocumentTable();
    t.videopost = VideoPostTable();
    t.render = RenderTable();
    t.bitmap = BitmapTable();
    t.thread = ThreadTable();
    tables.push_back(t);
    return &tables.back();
}

}  // namespace rh::table
