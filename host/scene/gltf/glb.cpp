/*
 * Splits a binary glTF file into views of its JSON and optional BIN chunks, checking each header
 * and length against the declared file length first, and builds such a file again. The views point
 * into the caller's bytes, so those must outlive the result.
 */
#include "scene/gltf/glb.h"

#include <cstdint>

#include "core/json_reader.h"

namespace rh::scene::gltf {

namespace {

using json::Fail;

constexpr uint32_t kGlbMagic = 0x46546C67u, kJsonChunk = 0x4E4F534Au, kBinChunk = 0x004E4942u;

// Little-endian; callers keep at+3 inside the bytes.
uint32_t ReadU32(std::string_view bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

}  // namespace

bool HasGlbMagic(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "glTF"; }

// A chunk's length counts its data only, which follows its own 8-byte header.
GlbChunks SplitGlb(std::string_view bytes) {
    // 20 bytes cover the 12-byte header and one chunk header, so the reads at 4 and 8 stay in
    // range.
    if (bytes.size() < 20) Fail("", "not a glTF binary: shorter than its header");
    const uint32_t version = ReadU32(bytes, 4), length = ReadU32(bytes, 8);
    if (version != 2) Fail("", "glTF binary version " + std::to_string(version) + " is not supported");
    if (length > bytes.size()) Fail("", "not a glTF binary: it says it is longer than the file");
    GlbChunks chunks;
    size_t at = 12;
    for (size_t n = 0; at < length; ++n) {
        if (length - at < 8)
            Fail("", "not a glTF binary: the end of the file cuts the header of chunk " + std::to_string(n));
        const uint32_t size = ReadU32(bytes, at), type = ReadU32(bytes, at + 4);
        // Compared with the room left rather than summing at + 8 + size, so a size near 2^32
        // cannot wrap past the check.
        if (size > length - at - 8)
            Fail("", "not a glTF binary: chunk " + std::to_string(n) + " says it holds " + std::to_string(size) +
                         " bytes from byte " + std::to_string(at + 8) + ", past the end of the file (" +
                         std::to_string(length) + " bytes)");
        const std::string_view data = bytes.substr(at + 8, size);
        if (n == 0) {
            if (type != kJsonChunk || size == 0) Fail("", "not a glTF binary: its first chunk is not JSON");
            chunks.json = data;
        } else if (n == 1 && type == kBinChunk) {
            chunks.bin = data;
        }  // later chunks, and a second chunk of another kind, are extensions': ignored
        // No alignment is assumed: at 12 with a 100-byte chunk moves to 120.
        at += 8 + size_t(size);
    }
    // Reached only when no chunk was read, as chunk 0 must be non-empty JSON.
    if (chunks.json.empty()) Fail("", "not a glTF binary: it has no JSON chunk");
    return chunks;
}

std::string JoinGlb(const std::string& json, std::optional<std::string_view> bin) {
    // Rounded up to 4: a 13-byte JSON gives 16, padded with spaces so it stays valid JSON.
    const size_t json_size = (json.size() + 3) / 4 * 4, bin_size = bin ? (bin->size() + 3) / 4 * 4 : 0;
    std::string out;
    out.reserve(12 + 8 + json_size + (bin ? 8 + bin_size : 0));
    AppendU32(out, kGlbMagic);
    AppendU32(out, 2);
    AppendU32(out, uint32_t(12 + 8 + json_size + (bin ? 8 + bin_size : 0)));
    AppendU32(out, uint32_t(json_size));
    AppendU32(out, kJsonChunk);
    out += json;
    out.append(json_size - json.size(), ' ');
    if (bin) {
        AppendU32(out, uint32_t(bin_size));
        AppendU32(out, kBinChunk);
        out += *bin;
        out.append(bin_size - bin->size(), '\0');
    }
    return out;
}

}  // namespace rh::scene::gltf
