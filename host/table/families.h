// One service table per family; each is defined in its own file of this folder, the only
// place where handles from the module are turned back into host objects.
#pragma once

#include "c4d_host.h"

namespace rh::table {

const HMemoryTable* MemoryTable();
const HConsoleTable* ConsoleTable();
const HSystemTable* SystemTable();
const HPluginTable* PluginTable();
const HResourceTable* ResourceTable();
const HStringTable* StringTable();
const HFilenameTable* FilenameTable();
const HGeDataTable* GeDataTable();
const HContainerTable* ContainerTable();
const HNodeTable* NodeTable();
const HDocumentTable* DocumentTable();
const HVideoPostTable* VideoPostTable();
const HRenderTable* RenderTable();
const HBitmapTable* BitmapTable();
const HThreadTable* ThreadTable();

// The table handed to modules, with `api_version` at its head.
const HostTable* MakeHostTable(int32_t api_version = HOST_API_VERSION);

}  // namespace rh::table
