// One service table per family; each is defined in its own file of this folder, the only
// place where handles from the module are turned back into host objects.
#pragma once

#include "c4d_host.h"

// Weak while the families are being filled in: a family not linked yet is a null pointer.
#define RH_FAMILY __attribute__((weak))

namespace rh::table {

RH_FAMILY const HMemoryTable* MemoryTable();
RH_FAMILY const HConsoleTable* ConsoleTable();
RH_FAMILY const HSystemTable* SystemTable();
RH_FAMILY const HPluginTable* PluginTable();
RH_FAMILY const HResourceTable* ResourceTable();
RH_FAMILY const HStringTable* StringTable();
RH_FAMILY const HFilenameTable* FilenameTable();
RH_FAMILY const HGeDataTable* GeDataTable();
RH_FAMILY const HContainerTable* ContainerTable();
RH_FAMILY const HNodeTable* NodeTable();
RH_FAMILY const HDocumentTable* DocumentTable();
RH_FAMILY const HVideoPostTable* VideoPostTable();
RH_FAMILY const HRenderTable* RenderTable();
RH_FAMILY const HBitmapTable* BitmapTable();
RH_FAMILY const HThreadTable* ThreadTable();

// The table handed to modules, with `api_version` at its head.
const HostTable* MakeHostTable(int32_t api_version = HOST_API_VERSION);

}  // namespace rh::table
