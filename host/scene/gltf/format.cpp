/*
 * Maps glTF accessor component types and type names to byte sizes and component counts, giving 0
 * for anything unknown so callers can refuse it, and handles the two URI forms: data URIs and
 * percent-escaped file names.
 */
#include "scene/gltf/format.h"

#include <cctype>
#include <map>

namespace rh::scene::gltf {

int ComponentSize(int type) {
    switch (type) {
        case kByte:
        case kUnsignedByte: return 1;
        case kShort:
        case kUnsignedShort: return 2;
        case kUnsignedInt:
        case kFloat: return 4;
        default: return 0;
    }
}

int ComponentCount(const std::string& type) {
    static const std::map<std::string, int> counts = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                      {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    auto it = counts.find(type);
    return it == counts.end() ? 0 : it->second;
}

// rfind from position 0 can match only at the start, so this tests the prefix without scanning the
// rest.
bool IsDataUri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is kept as is: "a%20b" gives "a b", while "100%"
        // stays "100%".
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace rh::scene::gltf
