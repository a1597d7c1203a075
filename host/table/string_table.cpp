// The String family.
#include <new>

#include "core/objects.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

// Uses the non-throwing new, so a failed allocation gives the caller null instead of an exception.
HString* Alloc() { return new (std::nothrow) HString(CurrentHost().handles()); }

void Free(HString* s) {
    // Only a handle that passes the String check is deleted.
    if (HString* str = Checked(s, Kind::String, "string.free", true)) delete str;
}

void Copy(HString* dst, const HString* src) {
    HString* d = Checked(dst, Kind::String, "string.copy");
    const HString* s = Checked(src, Kind::String, "string.copy");
    // The text is copied only when both handles pass the check; otherwise `dst` keeps its text.
    if (d && s) d->text = s->text;
}

void SetUtf8(HString* s, const char* text, int32_t len) {
    HString* str = Checked(s, Kind::String, "string.set_utf8");
    if (!str) return;
    // A negative length, or a positive length with null text, is reported and leaves the text
    // unchanged. A length of zero with null text empties the string.
    if (len < 0 || (len > 0 && !text)) {
        ReportViolation("string.set_utf8", "no text for a length of " + std::to_string(len));
        return;
    }
    try {
        // Exactly `len` bytes are copied, so the text needs no terminator and embedded zeros are
        // kept; for example, "abcdef" with a length of 3 stores "abc".
        str->text.assign(text ? text : "", size_t(len));
    } catch (const std::bad_alloc&) {
        ReportViolation("string.set_utf8", "no memory for " + std::to_string(len) + " bytes");
    }
}

const char* GetUtf8(const HString* s, int32_t* len) {
    const HString* str = Checked(s, Kind::String, "string.get_utf8");
    // A handle that fails the check gives a length of 0 and an empty literal, never null.
    if (len) *len = str ? int32_t(str->text.size()) : 0;
    return str ? str->text.c_str() : "";
}

HBool Equal(const HString* a, const HString* b) {
    const HString* x = Checked(a, Kind::String, "string.equal");
    const HString* y = Checked(b, Kind::String, "string.equal");
    // Two handles that fail the check compare unequal.
    return x && y && x->text == y->text;
}

const HStringTable kTable = {
    .size = sizeof(HStringTable),
    .alloc = Alloc,
    .free = Free,
    .copy = Copy,
    .set_utf8 = SetUtf8,
    .get_utf8 = GetUtf8,
    .equal = Equal,
};

}  // namespace

const HStringTable* StringTable() { return &kTable; }

}  // namespace rh::table
