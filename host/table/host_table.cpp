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
    auto get = [](auto family) { return family ? family() : nullptr; };
    t.memory = get(MemoryTable);
    t.console = get(ConsoleTable);
    t.system = get(SystemTable);
    t.plugins = get(PluginTable);
    t.resources = get(ResourceTable);
    t.string = get(StringTable);
    t.filename = get(FilenameTable);
    t.gedata = get(GeDataTable);
    t.container = get(ContainerTable);
    t.node = get(NodeTable);
    t.document = get(DocumentTable);
    t.videopost = get(VideoPostTable);
    t.render = get(RenderTable);
    t.bitmap = get(BitmapTable);
    t.thread = get(ThreadTable);
    tables.push_back(t);
    return &tables.back();
}

}  // namespace rh::table
