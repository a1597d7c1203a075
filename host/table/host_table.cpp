/*
 * Builds the HostTable by value: the revision HOST_API_VERSION and, for each family, the table its
 * accessor returns. The accessors defined here return addresses of file-level constant tables, so
 * those pointers never change.
 */
#include "table/families.h"

namespace rh::table {

HostTable MakeHostTable() {
    return HostTable{
        .api_version = HOST_API_VERSION,
        .memory = MemoryTable(),
        .console = ConsoleTable(),
        .system = SystemTable(),
        .plugins = PluginTable(),
        .resources = ResourceTable(),
        .string = StringTable(),
        .filename = FilenameTable(),
        .gedata = GeDataTable(),
        .container = ContainerTable(),
        .node = NodeTable(),
        .document = DocumentTable(),
        .videopost = VideoPostTable(),
        .render = RenderTable(),
        .bitmap = BitmapTable(),
        .thread = ThreadTable(),
    };
}

}  // namespace rh::table
