#include "module/registry.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

HResource* Load(const HFilename* dir) {
    const HFilename* d = Checked(dir, Kind::Filename, "resources.load");
    return d ? module::Registry().LoadResources(d->path).release() : nullptr;
}

void Release(HResource* res) {
    HResource* r = Checked(res, Kind::Resource, "resources.release", true);
    if (!r) return;
    if (auto& hook = module::Registry().on_resource_release) hook();
    delete r;
}

HBool LoadString(HResource* res, int32_t id, HString* out) {
    HString* o = Checked(out, Kind::String, "resources.load_string");
    const HResource* r = Checked(res, Kind::Resource, "resources.load_string");
    if (!o) return 0;
    const std::string* text = r ? r->FindString(id) : nullptr;
    o->text = text ? *text : std::string();
    return text != nullptr;
}

const HResourceTable kTable = {sizeof(HResourceTable), Load, Release, LoadString};

}  // namespace

const HResourceTable* ResourceTable() { return &kTable; }

}  // namespace rh::table
