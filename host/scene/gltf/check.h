// The check of a glTF file's JSON before tinygltf reads it. The JSON is parsed here without
// what nothing reads (extras, the payloads of extensions the host ignores) and checked: every
// index, count and byte range against what it points into, every URI against the file's
// folder, and what tinygltf would hold for it against scene/limits.h. A fault is thrown as a
// json::Fault naming its JSON pointer, so that tinygltf never reads past a buffer or outside
// the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rh::scene::gltf {

// What the check needs of the file around its JSON.
struct Surroundings {
    std::string folder;                  // where the file's files may be, "" the working folder
    bool binary = false;                 // a .glb: buffer 0 may be its BIN chunk
    std::optional<uint64_t> bin_length;  // the BIN chunk's length, when there is one
};

// What reading the file takes from its checked JSON.
struct CheckedJson {
    std::string text;                      // the JSON as kept, for tinygltf to parse
    std::vector<uint64_t> buffer_lengths;  // each buffer's byteLength
    std::vector<std::string> buffer_uris;  // each buffer's URI, "" when it has none
};

// The JSON `text` of a glTF file, parsed, checked and written again as kept.
CheckedJson CheckJson(const std::string& text, const Surroundings& around);

}  // namespace rh::scene::gltf
