// The Filename family.
#include <filesystem>
#include <new>

#include "core/objects.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

// Answers null instead of throwing when memory runs out.
HFilename* Alloc() { return new (std::nothrow) HFilename(CurrentHost().handles()); }

void Free(HFilename* f) {
    // A null handle is freed silently; a dead or foreign handle is reported and never deleted.
    if (HFilename* file = Checked(f, Kind::Filename, "filename.free", true)) delete file;
}

void Copy(HFilename* dst, const HFilename* src) {
    HFilename* d = Checked(dst, Kind::Filename, "filename.copy");
    const HFilename* s = Checked(src, Kind::Filename, "filename.copy");
    if (d && s) d->path = s->path;
}

void SetString(HFilename* f, const HString* s) {
    HFilename* file = Checked(f, Kind::Filename, "filename.set_string");
    const HString* str = Checked(s, Kind::String, "filename.set_string");
    // The string's text becomes the path as it is, with no normalising.
    if (file && str) file->path = str->text;
}

void GetString(const HFilename* f, HString* out) {
    const HFilename* file = Checked(f, Kind::Filename, "filename.get_string");
    HString* o = Checked(out, Kind::String, "filename.get_string");
    // A bad source still clears out to an empty string; only a bad out handle leaves it alone.
    if (o) o->text = file ? file->path : std::string();
}

void GetDirectory(HFilename* dst, const HFilename* src) {
    HFilename* d = Checked(dst, Kind::Filename, "filename.get_directory");
    const HFilename* s = Checked(src, Kind::Filename, "filename.get_directory");
    if (!d) return;
    // Read first: dst and src may be the same file name.
    std::string dir = s ? std::filesystem::path(s->path).parent_path().string() : std::string();
    d->path = std::move(dir);
}

HBool IsEmpty(const HFilename* f) {
    const HFilename* file = Checked(f, Kind::Filename, "filename.is_empty");
    // A bad handle reads as empty, the same as a blank name.
    return !file || file->path.empty();
}

const HFilenameTable kTable = {
    .size = sizeof(HFilenameTable),
    .alloc = Alloc,
    .free = Free,
    .copy = Copy,
    .set_string = SetString,
    .get_string = GetString,
    .get_directory = GetDirectory,
    .is_empty = IsEmpty,
};

}  // namespace

const HFilenameTable* FilenameTable() { return &kTable; }

}  // namespace rh::table
