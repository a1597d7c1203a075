// The Resources family: a module's string table and descriptions.
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

HResource* Load(const HFilename* dir) {
    if (!CheckThread("resources.load", ThreadTag::MainThread)) return nullptr;
    const HFilename* d = Checked(dir, Kind::Filename, "resources.load");
    // The loaded resources are released to the module as a raw pointer, and only resources.release
    // deletes them.
    return d ? CurrentHost().modules().LoadResources(d->path).release() : nullptr;
}

void Release(HResource* res) {
    if (!CheckThread("resources.release", ThreadTag::MainThread)) return;
    // A handle that fails the check is not deleted.
    if (HResource* r = Checked(res, Kind::Resource, "resources.release", true)) delete r;
}

HBool LoadString(HResource* res, int32_t id, HString* out) {
    HString* o = Checked(out, Kind::String, "resources.load_string");
    const HResource* r = Checked(res, Kind::Resource, "resources.load_string");
    // Only a bad output refuses outright. A bad resource still clears out to an empty string and
    // returns 0.
    if (!o) return 0;
    const std::string* text = r ? r->FindString(id) : nullptr;
    o->text = text ? *text : std::string();
    // An id with no string also gives empty text and 0.
    return text != nullptr;
}

const HResourceTable kTable = {
    .size = sizeof(HResourceTable),
    .load = Load,
    .release = Release,
    .load_string = LoadString,
};

}  // namespace

const HResourceTable* ResourceTable() { return &kTable; }

}  // namespace rh::table
