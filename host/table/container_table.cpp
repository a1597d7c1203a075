// The Containers family: parameter containers keyed by id.
#include <new>

#include "core/objects.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"
#include "table/seam_types.h"

namespace rh::table {

namespace {

// Read and Write share one check. Null means the violation is already logged, so callers fall back
// to their default or do nothing.
const Container* Read(const HContainer* bc, const char* slot) {
    const HContainer* c = Checked(bc, Kind::Container, slot);
    return c ? &c->data : nullptr;
}

Container* Write(HContainer* bc, const char* slot) {
    HContainer* c = Checked(bc, Kind::Container, slot);
    return c ? &c->data : nullptr;
}

// Answers null instead of throwing when memory runs out, so the failure reaches the module as a
// null handle.
HContainer* Alloc() { return new (std::nothrow) HContainer(CurrentHost().handles()); }

void Free(HContainer* bc) {
    // A null handle is freed silently. A dead or foreign handle is reported and never deleted.
    if (HContainer* c = Checked(bc, Kind::Container, "container.free", true)) delete c;
}

void Copy(HContainer* dst, const HContainer* src) {
    Container* d = Write(dst, "container.copy");
    const Container* s = Read(src, "container.copy");
    // Both handles are checked before anything changes, so one bad handle leaves dst as it was.
    // Copying a container onto itself is skipped.
    if (d && s && d != s) *d = *s;
}

double GetReal(const HContainer* bc, int32_t id, double def) {
    const Container* c = Read(bc, "container.get_real");
    return c ? c->GetReal(id, def) : def;
}

HBool GetBool(const HContainer* bc, int32_t id, HBool def) {
    const Container* c = Read(bc, "container.get_bool");
    // Any nonzero HBool default counts as true, so the answer is always a plain true or false.
    return c ? c->GetBool(id, def != 0) : def != 0;
}

int32_t GetLong(const HContainer* bc, int32_t id, int32_t def) {
    const Container* c = Read(bc, "container.get_long");
    return c ? c->GetLong(id, def) : def;
}

void GetTime(const HContainer* bc, int32_t id, const HTime* def, HTime* out) {
    const Container* c = Read(bc, "container.get_time");
    // The container is checked before out, so a bad handle is still logged when out is also null.
    if (!out) {
        ReportViolation("container.get_time", "null result pointer");
        return;
    }
    // Without a default, the neutral time is 0/1: zero, with a nonzero denominator.
    const Time d = def ? ToHost(*def) : Time{0.0, 1.0};
    *out = ToSeam(c ? c->GetTime(id, d) : d);
}

void GetVector(const HContainer* bc, int32_t id, const HVector* def, HVector* out) {
    const Container* c = Read(bc, "container.get_vector");
    if (!out) {
        ReportViolation("container.get_vector", "null result pointer");
        return;
    }
    const Vec3 d = def ? ToHost(*def) : Vec3{0, 0, 0};
    *out = ToSeam(c ? c->GetVector(id, d) : d);
}

void GetFilename(const HContainer* bc, int32_t id, HFilename* out) {
    const Container* c = Read(bc, "container.get_filename");
    // out must be a live Filename handle. If id holds anything but a file path, out keeps its old
    // path.
    HFilename* o = Checked(out, Kind::Filename, "container.get_filename");
    if (!c || !o) return;
    if (const Value* v = c->Find(id))
        if (auto f = std::get_if<FilePath>(v)) o->path = f->path;
}

void GetData(const HContainer* bc, int32_t id, HGeData* out) {
    const Container* c = Read(bc, "container.get_data");
    HGeData* o = Checked(out, Kind::GeData, "container.get_data");
    // Unlike get_filename, a bad container or a missing id still clears out to an empty Value.
    // Only a bad out handle stops the write.
    if (!o) return;
    const Value* v = c ? c->Find(id) : nullptr;
    o->value = v ? *v : Value{};
}

void SetReal(HContainer* bc, int32_t id, double v) {
    if (Container* c = Write(bc, "container.set_real")) c->SetReal(id, v);
}

void SetBool(HContainer* bc, int32_t id, HBool v) {
    if (Container* c = Write(bc, "container.set_bool")) c->SetBool(id, v != 0);
}

void SetLong(HContainer* bc, int32_t id, int32_t v) {
    if (Container* c = Write(bc, "container.set_long")) c->SetLong(id, v);
}

void SetTime(HContainer* bc, int32_t id, const HTime* v) {
    Container* c = Write(bc, "container.set_time");
    if (!c) return;
    // A zero denominator is refused before storing, so every time stored here keeps a nonzero
    // denominator.
    if (!v || v->den == 0.0) {
        ReportViolation("container.set_time", v ? "a time with denominator 0" : "null value pointer");
        return;
    }
    c->SetTime(id, ToHost(*v));
}

void SetVector(HContainer* bc, int32_t id, const HVector* v) {
    Container* c = Write(bc, "container.set_vector");
    if (!c) return;
    if (!v) {
        ReportViolation("container.set_vector", "null value pointer");
        return;
    }
    c->SetVector(id, ToHost(*v));
}

void SetFilename(HContainer* bc, int32_t id, const HFilename* v) {
    Container* c = Write(bc, "container.set_filename");
    // Both handles are checked before either is used, so each bad one is reported in the same
    // call.
    const HFilename* f = Checked(v, Kind::Filename, "container.set_filename");
    if (c && f) c->SetFilename(id, FilePath{f->path});
}

void SetData(HContainer* bc, int32_t id, const HGeData* v) {
    Container* c = Write(bc, "container.set_data");
    const HGeData* d = Checked(v, Kind::GeData, "container.set_data");
    if (c && d) c->Set(id, d->value);
}

HBool Has(const HContainer* bc, int32_t id) {
    const Container* c = Read(bc, "container.has");
    // A failed check answers false, the same as an absent id.
    return c && c->Has(id);
}

HBool Remove(HContainer* bc, int32_t id) {
    Container* c = Write(bc, "container.remove");
    // False after a failed check; otherwise the container's own Remove result.
    return c && c->Remove(id);
}

const HContainerTable kTable = {
    .size = sizeof(HContainerTable),
    .alloc = Alloc,
    .free = Free,
    .copy = Copy,
    .get_real = GetReal,
    .get_bool = GetBool,
    .get_long = GetLong,
    .get_time = GetTime,
    .get_vector = GetVector,
    .get_filename = GetFilename,
    .get_data = GetData,
    .set_real = SetReal,
    .set_bool = SetBool,
    .set_long = SetLong,
    .set_time = SetTime,
    .set_vector = SetVector,
    .set_filename = SetFilename,
    .set_data = SetData,
    .has = Has,
    .remove = Remove,
};

}  // namespace

// The address of a constant static table, valid for the whole program.
const HContainerTable* ContainerTable() { return &kTable; }

}  // namespace rh::table
