// The Plug-ins family, and the host's description library that modules find through it.
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"
#include "table/plugin_entries.h"

namespace rh::table {

namespace {

HBool RegisterPlugin(int32_t api_version, int32_t type, int32_t id, const HString* name, const void* record,
                     int32_t record_size) {
    // Registration is accepted only on the main thread; elsewhere it returns 0 before the name is
    // checked.
    if (!CheckThread("plugins.register_plugin", ThreadTag::MainThread)) return 0;
    // A bad name handle is reported and then refused like an empty name.
    const HString* n = Checked(name, Kind::String, "plugins.register_plugin");
    module::ModuleRegistry& modules = CurrentHost().modules();
    // The plugin is attributed to the module the module registry marks as calling.
    return table::RegisterPlugin(modules.plugins(), api_version, type, id, n ? n->text : std::string(), record,
                                 record_size, modules.calling());
}

// The registry hands out const plugins, and the cast returns them through the table's non-const
// signature. This call makes no thread or handle checks.
HPlugin* Find(int32_t id, int32_t type) { return const_cast<HPlugin*>(CurrentHost().plugins().Find(id, type)); }

const void* LibraryTable(HPlugin* plugin) {
    const HPlugin* p = Checked(plugin, Kind::Plugin, "plugins.library_table");
    // A bad plugin handle gives null instead of a library table.
    return p ? CurrentHost().plugins().LibraryTable(*p) : nullptr;
}

HBool RegisterDescription(int32_t id, const HString* name, HResource* res) {
    if (!CheckThread("description.register_description", ThreadTag::MainThread)) return 0;
    const HString* n = Checked(name, Kind::String, "description.register_description");
    const HResource* r = Checked(res, Kind::Resource, "description.register_description");
    // Unlike register_plugin, a bad name here refuses the description outright.
    if (!n || !r) return 0;
    return CurrentHost().plugins().RegisterDescription(id, n->text, *r);
}

const HPluginTable kTable = {
    .size = sizeof(HPluginTable),
    .register_plugin = RegisterPlugin,
    .find = Find,
    .library_table = LibraryTable,
};

const HDescriptionLibrary kDescriptionLibrary = {
    .size = sizeof(HDescriptionLibrary),
    .register_description = RegisterDescription,
};

}  // namespace

// Both tables are static constants, so these pointers stay valid and are the same on every call.
const HPluginTable* PluginTable() { return &kTable; }
const HDescriptionLibrary* DescriptionLibraryTable() { return &kDescriptionLibrary; }

}  // namespace rh::table
