// A plug-in's parameter description, read from its module's resources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace rh::module {

// The data types of parameters, as descriptions and parameter ids name them (values ours).
constexpr int32_t kDtypeNone = 0;
constexpr int32_t kDtypeBool = 400006001;
constexpr int32_t kDtypeLong = 15;
constexpr int32_t kDtypeReal = 19;
constexpr int32_t kDtypeTime = 22;
constexpr int32_t kDtypeVector = 23;
constexpr int32_t kDtypeString = 130;
constexpr int32_t kDtypeFilename = 131;

struct Parameter {
    int32_t id = 0;
    std::string symbol;                  // e.g. "SCENE_FILE"
    std::string name;                    // shown to people
    int32_t dtype = 0;                   // kDtype*
    std::optional<Value> default_value;  // written into new nodes by the host before Init
    std::optional<double> min, max;      // bounds of numeric parameters
};

struct Description {
    std::string name;  // e.g. "Xvornshader"
    std::vector<Parameter> params;

    const Parameter* FindById(int32_t id) const;
    const Parameter* FindBySymbol(const std::string& symbol) const;
};

// Clamps a numeric value into the parameter's bounds; false when the value has the wrong type.
bool ApplyBounds(const Parameter& p, Value& value);

}  // namespace rh::module
