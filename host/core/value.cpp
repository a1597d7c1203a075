#include "core/value.h"

namespace rh {

int32_t ValueType(const Value& v) {
    switch (v.index()) {
        case 1: return DA_LONG;
        case 2: return DA_REAL;
        case 3: return DA_TIME;
        case 4: return DA_VECTOR;
        case 5: return DA_STRING;
        case 6: return DA_FILENAME;
        default: return DA_NIL;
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
    if (auto l = std::get_if<int32_t>(v)) return *l;
    return def;
}

bool Container::GetBool(int32_t id, bool def) const {
    const Value* v = Find(id);
    if (!v) return def;
    if (auto l = std::get_if<int32_t>(v)) return *l != 0;
    return def;
}

int32_t Container::GetLong(int32_t id, int32_t def) const {
    const Value* v = Find(id);
    if (!v) return def;
    if (auto l = std::get_if<int32_t>(v)) return *l;
    return def;
}

HTime Container::GetTime(int32_t id, HTime def) const {
    const Value* v = Find(id);
    if (auto t = v ? std::get_if<HTime>(v) : nullptr) return *t;
    return def;
}

HVector Container::GetVector(int32_t id, HVector def) const {
    const Value* v = Find(id);
    if (auto t = v ? std::get_if<HVector>(v) : nullptr) return *t;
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
