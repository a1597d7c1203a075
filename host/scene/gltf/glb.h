// The binary glTF container: a 12-byte header, then chunks, each an 8-byte header (length,
// type) and its data. The first chunk is the JSON; a BIN chunk may follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rh::scene::gltf {

// Whether `bytes` begin with the magic of a binary glTF file.
bool HasGlbMagic(std::string_view bytes);

struct GlbChunks {
    std::string_view json;
    std::optional<std::string_view> bin;  // the BIN chunk, when the second chunk is one
};

// The chunks of a binary glTF file, each checked to lie inside the file before anything reads
// it; a json::Fault at "" when the file is not a glTF binary of version 2.
GlbChunks SplitGlb(std::string_view bytes);

// A binary file of exactly these chunks, each padded to 4 bytes, for tinygltf to read.
std::string JoinGlb(const std::string& json, std::optional<std::string_view> bin);

}  // namespace rh::scene::gltf
