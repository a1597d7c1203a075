// One service table per family; each is defined in its own file of this folder, the only
// place where handles from the module are turned back into host objects. The tables are
// constant: a host that wants other slots decorates a copy (Host::DecorateTables).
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

// The description library (LIBRARY_DESCRIPTION) that the host registers as its own plug-in.
const HDescriptionLibrary* DescriptionLibraryTable();

// The host table of this revision: HOST_API_VERSION and every family above.
HostTable MakeHostTable();

}  // namespace rh::table
