/*
 * Reads Containers through typed getters, each of which looks the id up once and falls back to the
 * caller's default. ValueType maps the variant's active alternative to its kValue code.
 */
#include "core/value.h"

namespace rh {

int32_t ValueType(const Value& v) {
    // The cases follow the order of the Value alternatives, and index 0, the monostate, falls
    // through to kValueNil.
    switch (v.index()) {
        case 1: return kValueLong;
        case 2: return kValueReal;
        case 3: return kValueTime;
        case 4: return kValueVector;
        case 5: return kValueString;
        case 6: return kValueFilename;
        default: return kValueNil;
    }
}

const Value* Container::Find(int32_t id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
}

double Container::GetReal(int32_t id, double def) const {
    const Value* v = Find(id);
    if (!v) return def;
    if (auto r = std::get_if<double>(v)) return *r;
    // Example: a long of 3 read as a Real gives 3.0. The reverse does not happen, because GetLong
    // accepts only an int32_t, so a stored Real comes back as the default.
    if (auto l = std::get_if<int32_t>(v)) return *l;
    return def;
}

bool Container::GetBool(int32_t id, bool def) const {
    const Value* v = Find(id);
    if (!v) return def;
    // Bools are stored as longs, so any nonzero long reads as true, while a stored Real reads as
    // the default.
    if (auto l = std::get_if<int32_t>(v)) return *l != 0;
    return def;
}

int32_t Container::GetLong(int32_t id, int32_t def) const {
    const Value* v = Find(id);
    if (!v) return def;
    if (auto l = std::get_if<int32_t>(v)) return *l;
    return def;
}

Time Container::GetTime(int32_t id, Time def) const {
    const Value* v = Find(id);
    // A missing id and a value of another type both end in the default.
    if (auto t = v ? std::get_if<Time>(v) : nullptr) return *t;
    return def;
}

Vec3 Container::GetVector(int32_t id, Vec3 def) const {
    const Value* v = Find(id);
    if (auto t = v ? std::get_if<Vec3>(v) : nullptr) return *t;
    return def;
}

std::string Container::GetString(int32_t id, const std::string& def) const {
    const Value* v = Find(id);
    if (auto t = v ? std::get_if<std::string>(v) : nullptr) return *t;
    return def;
}

FilePath Container::GetFilename(int32_t id, const FilePath& def) const {
    const Value* v = Find(id);
    if (auto t = v ? std::get_if<FilePath>(v) : nullptr) return *t;
    return def;
}

}  // namespace rh
