// The GeData family: the variant value of parameters.
#include <cmath>
#include <limits>
#include <new>

#include "core/objects.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"
#include "table/seam_types.h"

namespace rh::table {

namespace {

// Truncation toward zero, saturated: a huge or NaN Real must not become undefined behaviour.
int32_t TruncateToLong(double v) {
    if (std::isnan(v)) return 0;
    // Comparing as a double before the cast keeps out-of-range values away from it. For example,
    // 3e9 gives 2147483647, -3e9 gives -2147483648, and 2.9 gives 2.
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Answers null instead of throwing when memory runs out.
HGeData* Alloc() { return new (std::nothrow) HGeData(CurrentHost().handles()); }

void Free(HGeData* d) {
    if (HGeData* data = Checked(d, Kind::GeData, "gedata.free", true)) delete data;
}

void Copy(HGeData* dst, const HGeData* src) {
    HGeData* d = Checked(dst, Kind::GeData, "gedata.copy");
    const HGeData* s = Checked(src, Kind::GeData, "gedata.copy");
    if (d && s) d->value = s->value;
}

int32_t GetType(const HGeData* d) {
    const HGeData* data = Checked(d, Kind::GeData, "gedata.get_type");
    // A bad handle answers DA_NIL, the same type an empty value reports.
    return data ? ValueType(data->value) : DA_NIL;
}

double GetReal(const HGeData* d) {
    const HGeData* data = Checked(d, Kind::GeData, "gedata.get_real");
    if (!data) return 0.0;
    if (auto r = std::get_if<double>(&data->value)) return *r;
    // A long widens exactly to a double; any other type reads as 0.
    if (auto l = std::get_if<int32_t>(&data->value)) return *l;
    return 0.0;
}

int32_t GetLong(const HGeData* d) {
    const HGeData* data = Checked(d, Kind::GeData, "gedata.get_long");
    if (!data) return 0;
    if (auto l = std::get_if<int32_t>(&data->value)) return *l;
    // A real goes through TruncateToLong, so 1e10 becomes 2147483647 and NaN becomes 0.
    if (auto r = std::get_if<double>(&data->value)) return TruncateToLong(*r);
    return 0;
}

// The value when it holds a `T`, handed out as the seam's `Out`; `neutral` for anything else.
template <class T, class Out>
void GetInto(const HGeData* d, Out* out, const char* slot, const Out& neutral) {
    const HGeData* data = Checked(d, Kind::GeData, slot);
    // The data handle is checked before out, so both failures can be logged in the same call.
    if (!out) {
        ReportViolation(slot, "null result pointer");
        return;
    }
    // A bad handle and a value of another type both give the neutral value.
    const T* v = data ? std::get_if<T>(&data->value) : nullptr;
    *out = v ? ToSeam(*v) : neutral;
}

// The neutral time 0/1 keeps a nonzero denominator.
void GetTime(const HGeData* d, HTime* out) { GetInto<Time>(d, out, "gedata.get_time", HTime{0.0, 1.0}); }
void GetVector(const HGeData* d, HVector* out) { GetInto<Vec3>(d, out, "gedata.get_vector", HVector{0, 0, 0}); }

void GetFilename(const HGeData* d, HFilename* out) {
    const HGeData* data = Checked(d, Kind::GeData, "gedata.get_filename");
    HFilename* o = Checked(out, Kind::Filename, "gedata.get_filename");
    // Unlike the container's get_filename, a value that is not a path clears out's path to empty.
    if (!o) return;
    const FilePath* f = data ? std::get_if<FilePath>(&data->value) : nullptr;
    o->path = f ? f->path : std::string();
}

void GetString(const HGeData* d, HString* out) {
    const HGeData* data = Checked(d, Kind::GeData, "gedata.get_string");
    HString* o = Checked(out, Kind::String, "gedata.get_string");
    if (!o) return;
    const std::string* s = data ? std::get_if<std::string>(&data->value) : nullptr;
    o->text = s ? *s : std::string();
}

void SetReal(HGeData* d, double v) {
    // Replaces the value whatever type it held; the type is always the last setter's.
    if (HGeData* data = Checked(d, Kind::GeData, "gedata.set_real")) data->value = v;
}

void SetLong(HGeData* d, int32_t v) {
    if (HGeData* data = Checked(d, Kind::GeData, "gedata.set_long")) data->value = v;
}

template <class T>
void SetFrom(HGeData* d, const T* v, const char* slot) {
    HGeData* data = Checked(d, Kind::GeData, slot);
    if (!data) return;
    if (!v) {
        ReportViolation(slot, "null value pointer");
        return;
    }
    // The variant then holds the host type that ToHost produced, which the matching getter's
    // get_if looks for.
    data->value = ToHost(*v);
}

void SetTime(HGeData* d, const HTime* v) {
    // The denominator is checked before the handle, so when it is zero a bad d is not reported
    // itself.
    if (v && v->den == 0.0) {
        ReportViolation("gedata.set_time", "a time with denominator 0");
        return;
    }
    SetFrom(d, v, "gedata.set_time");
}

void SetVector(HGeData* d, const HVector* v) { SetFrom(d, v, "gedata.set_vector"); }

void SetFilename(HGeData* d, const HFilename* v) {
    HGeData* data = Checked(d, Kind::GeData, "gedata.set_filename");
    const HFilename* f = Checked(v, Kind::Filename, "gedata.set_filename");
    // Stored as a FilePath, not as a string, so get_filename and get_string each see only their
    // own type.
    if (data && f) data->value = FilePath{f->path};
}

void SetString(HGeData* d, const HString* v) {
    HGeData* data = Checked(d, Kind::GeData, "gedata.set_string");
    const HString* s = Checked(v, Kind::String, "gedata.set_string");
    // A string is stored as std::string, which get_filename does not match.
    if (data && s) data->value = s->text;
}

const HGeDataTable kTable = {
    .size = sizeof(HGeDataTable),
    .alloc = Alloc,
    .free = Free,
    .copy = Copy,
    .get_type = GetType,
    .get_real = GetReal,
    .get_long = GetLong,
    .get_time = GetTime,
    .get_vector = GetVector,
    .get_filename = GetFilename,
    .get_string = GetString,
    .set_real = SetReal,
    .set_long = SetLong,
    .set_time = SetTime,
    .set_vector = SetVector,
    .set_filename = SetFilename,
    .set_string = SetString,
};

}  // namespace

// The address of a constant static table, valid for the whole program.
const HGeDataTable* GeDataTable() { return &kTable; }

}  // namespace rh::table
