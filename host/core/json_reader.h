// Reading the host's JSON files (scene files, module resources) with one vocabulary of faults:
// every fault names its place as a JSON pointer ("/objects/2/radius") or, for text that is not
// JSON at all, as a line and column. Readers throw json::Fault and turn it into a message
// with Describe.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/vecmath.h"

namespace rh::json {

using Json = nlohmann::json;

// A fault at a place of a document.
struct Fault {
    std::string place;  // a JSON pointer, "" for the whole document, or "line L, column C"
    std::string what;
};

[[noreturn]] void Fail(const std::string& place, const std::string& what);

// "<file>: <place>: <what>", the form of every message about a JSON file.
std::string Describe(const std::string& file, const Fault& fault);

// The document in `text`; a fault with its line and column when the text is not JSON.
Json Parse(const std::string& text);

// What Parse keeps of a document whose parts may be large and of no use to the reader.
struct ParseFilter {
    enum class Keep {
        All,
        Nothing,  // the member is left out, its contents never stored
        Shell,    // an object or array member is kept empty, a scalar as it is
    };
    // Asked for each member as its key is read, with the key of the member whose object holds
    // it (null at the top level and for objects in arrays). Null: every member is kept.
    std::function<Keep(const std::string* outer_key, const std::string& key)> keep;
    // Values kept (scalars, objects and arrays): one more is a fault "more than N JSON values"
    // at its place, before it is stored.
    uint64_t max_values = UINT64_MAX;
};
Json Parse(const std::string& text, const ParseFilter& filter);

// The JSON pointer of a member or of an element.
std::string At(const std::string& place, const std::string& key);
std::string At(const std::string& place, size_t index);

// ", found <type>", to end a fault about a value of the wrong type.
std::string Found(const Json& j);

// `j` when it is of `type`; else a fault "expected <what>, found ...".
const Json& Expect(const Json& j, Json::value_t type, const char* what, const std::string& place);
// A fault "unknown key" at the first member of `object` that is not in `allowed`.
void CheckKeys(const Json& object, const std::string& place, std::initializer_list<const char*> allowed);
// The member `key` of `object`; a fault "missing key" when there is none.
const Json& Require(const Json& object, const std::string& place, const char* key);

enum class Sign { Any, NonNegative, Positive };

double Number(const Json& j, const std::string& place, Sign sign = Sign::Any);  // finite
int32_t Integer(const Json& j, const std::string& place, int64_t lo, int64_t hi);
bool Boolean(const Json& j, const std::string& place);
std::string Text(const Json& j, const std::string& place);
Vec3 Vector3(const Json& j, const std::string& place, Sign sign = Sign::Any);

}  // namespace rh::json
