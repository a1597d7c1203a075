// Host values: what a GeData holds and what a container maps ids to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "core/time.h"
#include "core/vecmath.h"

namespace rh {

// What a value holds, as GeData reports it (values ours).
constexpr int32_t kValueNil = 0;
constexpr int32_t kValueLong = 15;
constexpr int32_t kValueReal = 19;
constexpr int32_t kValueTime = 22;
constexpr int32_t kValueVector = 23;
constexpr int32_t kValueString = 130;
constexpr int32_t kValueFilename = 131;

struct FilePath {
    std::string path;
    bool operator==(const FilePath& o) const { return path == o.path; }
};

// A Bool is stored as a long of 0 or 1, as the module's containers expect.
using Value = std::variant<std::monostate, int32_t, double, Time, Vec3, std::string, FilePath>;

int32_t ValueType(const Value& v);  // kValue*

// Parameter container keyed by 32-bit ids. Getters answer the default when the id is absent
// or holds another type; a long read as Real converts.
class Container {
public:
    double GetReal(int32_t id, double def = 0.0) const;
    bool GetBool(int32_t id, bool def = false) const;
    int32_t GetLong(int32_t id, int32_t def = 0) const;
    Time GetTime(int32_t id, Time def = Time{0.0, 1.0}) const;
    Vec3 GetVector(int32_t id, Vec3 def = Vec3{0, 0, 0}) const;
    std::string GetString(int32_t id, const std::string& def = {}) const;
    FilePath GetFilename(int32_t id, const FilePath& def = {}) const;
    const Value* Find(int32_t id) const;

    void SetReal(int32_t id, double v) { values_[id] = v; }
    void SetBool(int32_t id, bool v) { values_[id] = int32_t(v ? 1 : 0); }
    void SetLong(int32_t id, int32_t v) { values_[id] = v; }
    void SetTime(int32_t id, Time v) { values_[id] = v; }
    void SetVector(int32_t id, Vec3 v) { values_[id] = v; }
    void SetString(int32_t id, std::string v) { values_[id] = std::move(v); }
    void SetFilename(int32_t id, FilePath v) { values_[id] = std::move(v); }
    void Set(int32_t id, Value v) { values_[id] = std::move(v); }
    bool Has(int32_t id) const { return values_.count(id) != 0; }
    bool Remove(int32_t id) { return values_.erase(id) != 0; }

    const std::map<int32_t, Value>& values() const { return values_; }

private:
    std::map<int32_t, Value> values_;
};

}  // namespace rh
