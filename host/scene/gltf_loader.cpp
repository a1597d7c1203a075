// glTF 2.0 through tinygltf. A binary file's chunks are checked against the file first; the
// JSON is then parsed here without what nothing reads (extras, the payloads of extensions the
// host ignores) and checked, every index, count and byte range against what it points into and
// every URI against the file's folder, so that faults are named by their JSON pointer and
// tinygltf never reads past a buffer or outside the folder. tinygltf then parses what was kept
// and loads the buffers (its file callbacks read through core::ReadRegularFile). What the
// document would hold is counted against scene/limits.h before it is built; meshes, keys and
// pictures are built once however often the file reuses them. The model is mirrored into the
// host's frame: z negated.
#include "scene/gltf_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>  // tinygltf's writers use it even without its file functions
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include "core/files.h"
#include "core/json_reader.h"
#include "core/vecmath.h"

// Files only through the callbacks below; pictures only through DecodeImage.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#ifdef LoadImage  // windows.h, which tinygltf includes on Windows, defines it
#undef LoadImage
#endif

namespace rh::scene {

namespace {

using json::At;
using json::Fail;
using json::Json;

constexpr int kFloat = 5126, kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123,
              kUnsignedInt = 5125;
constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxDepth = 200;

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

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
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

bool IsDataUri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// A number for a message: "0", "1.5", "inf".
std::string Num(double v) {
    std::ostringstream out;
    out << std::setprecision(6) << v;
    return out.str();
}

uint32_t ReadU32(std::string_view bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// ---- Binary files --------------------------------------------------------------------------

constexpr uint32_t kGlbMagic = 0x46546C67u, kJsonChunk = 0x4E4F534Au, kBinChunk = 0x004E4942u;

struct GlbChunks {
    std::string_view json;
    std::optional<std::string_view> bin;  // the BIN chunk, when the second chunk is one
};

// The chunks of a binary glTF file, each checked to lie inside the file before anything reads
// it: a chunk's length counts its data only, which follows its own 8-byte header.
GlbChunks SplitGlb(std::string_view bytes) {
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
        at += 8 + size_t(size);
    }
    if (chunks.json.empty()) Fail("", "not a glTF binary: it has no JSON chunk");
    return chunks;
}

// A binary file of exactly these chunks, each padded to 4 bytes, for tinygltf to read.
std::string JoinGlb(const std::string& json, std::optional<std::string_view> bin) {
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

// ---- The JSON ------------------------------------------------------------------------------

// The file's JSON without what nothing here reads: every "extras" member is left out, and an
// extension the host does not read keeps its name (for a note) with an empty payload, so that
// neither takes memory in this parse or in tinygltf's (which turns each value of them into a
// tree of its own). What is kept is bounded by kMaxGltfJsonValues.
Json ParseGltfJson(const std::string& text) {
    json::ParseFilter filter;
    filter.keep = [](const std::string* outer, const std::string& key) {
        if (key == "extras") return json::ParseFilter::Keep::Nothing;
        if (outer && *outer == "extensions" && key != "KHR_lights_punctual") return json::ParseFilter::Keep::Shell;
        return json::ParseFilter::Keep::All;
    };
    filter.max_values = kMaxGltfJsonValues;
    return json::Parse(text, filter);
}

// ---- URIs ----------------------------------------------------------------------------------

// Why a data URI does not decode as tinygltf decodes it, or "": base64 data of a media type it
// takes, and for a buffer exactly `byte_length` bytes.
std::string DataUriFault(const std::string& uri, std::optional<uint64_t> byte_length) {
    static const char* const kTypes[] = {"application/octet-stream",
                                         "application/gltf-buffer",
                                         "image/png",
                                         "image/jpeg",
                                         "image/bmp",
                                         "image/gif",
                                         "text/plain"};
    auto quoted = [](const std::string& s) { return "\"" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "\""; };
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) return "no comma ends its header";
    const std::string header = uri.substr(5, comma - 5);
    const std::string suffix = ";base64";
    if (header.size() < suffix.size() || header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "only base64 data is read, not " + quoted(header);
    const std::string type = header.substr(0, header.size() - suffix.size());
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; }))
        return "its media type " + quoted(type) + " is not read";
    const size_t n = uri.size() - comma - 1;
    size_t padding = 0;
    for (size_t i = comma + 1; i < uri.size(); ++i) {
        const char c = uri[i];
        const bool letter = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        if (c == '=' && uri.size() - i <= 2) {
            ++padding;
        } else if (!letter || padding > 0) {
            const std::string shown = std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : "?";
            return "its data is not base64: character " + std::to_string(i - comma - 1) + " is '" + shown + "'";
        }
    }
    if (n == 0) return "it holds no data";
    if ((n - padding) % 4 == 1 || (padding > 0 && n % 4 != 0)) return "its base64 data is cut short";
    const uint64_t bytes = uint64_t(n - padding) / 4 * 3 + ((n - padding) % 4 == 0 ? 0 : (n - padding) % 4 - 1);
    if (byte_length && bytes != *byte_length)
        return "it holds " + std::to_string(bytes) + " bytes, byteLength says " + std::to_string(*byte_length);
    return "";
}

// Whether the file a URI names lies in `folder` or below: named relatively, without "..",
// and not leading out through a symbolic link.
bool UriStaysInFolder(const std::string& uri, const std::string& folder) {
    const std::string name = PercentDecode(uri);
    if (name.empty()) return true;  // names nothing: refused as missing
    if (name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\') return false;
    const size_t colon = name.find(':');
    if (colon != std::string::npos && colon < name.find_first_of("/\\")) return false;  // "C:", "file:"
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return core::IsInsideFolder(folder, folder.empty() ? name : folder + "/" + name);
}

// ---- The structural check of the JSON ----------------------------------------------------

// What the check needs of the file around its JSON.
struct Surroundings {
    std::string folder;                  // where the file's files may be, "" the working folder
    bool binary = false;                 // a .glb: buffer 0 may be its BIN chunk
    std::optional<uint64_t> bin_length;  // the BIN chunk's length, when there is one
};

class Checker {
public:
    Checker(const Json& root, const Surroundings& around) : root_(root), around_(around) {}

    void Run() {
        json::Expect(root_, Json::value_t::object, "a JSON object", "");
        CheckTree(root_);
        const Json& asset = json::Require(root_, "", "asset");
        json::Expect(asset, Json::value_t::object, "an object", "/asset");
        const std::string version = json::Text(json::Require(asset, "/asset", "version"), "/asset/version");
        if (version.rfind("2.", 0) != 0) Fail("/asset/version", "glTF " + version + " is not supported, only 2.x");
        if (root_.contains("extensionsRequired")) {
            const Json& required = Array(root_, "", "extensionsRequired");
            for (size_t i = 0; i < required.size(); ++i) {
                std::string name = json::Text(required[i], At("/extensionsRequired", i));
                if (name != "KHR_lights_punctual")
                    Fail(At("/extensionsRequired", i), "the required extension " + name + " is not supported");
            }
        }
        CheckBuffers();
        CheckAccessors();
        CheckImagesAndTextures();
        CheckMaterials();
        CheckMeshes();
        CheckCameras();
        CheckLights();
        CheckNodes();
        CheckScenes();
        CheckAnimations();
        CheckModelSize();
    }

    uint64_t BufferLength(size_t i) const { return buffer_lengths_[i]; }
    // Each buffer's URI, "" when it has none.
    const std::vector<std::string>& BufferUris() const { return buffer_uris_; }

private:
    size_t Count(const char* key) const {
        auto it = root_.find(key);
        return it != root_.end() && it->is_array() ? it->size() : 0;
    }

    static const Json& Array(const Json& object, const std::string& place, const char* key) {
        return json::Expect(json::Require(object, place, key), Json::value_t::array, "an array", At(place, key));
    }

    // The elements of a top-level array, each an object.
    template <typename F>
    void Each(const char* key, F&& f) {
        if (!root_.contains(key)) return;
        const Json& list = Array(root_, "", key);
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = At(std::string("/") + key, i);
            const Json& element = json::Expect(list[i], Json::value_t::object, "an object", place);
            if (element.contains("name")) json::Text(element["name"], At(place, "name"));
            f(element, place, i);
        }
    }

    // tinygltf reads extensions recursively: deep nesting would exhaust its stack. Every
    // "extensions" member is an object of objects. (Numbers that are not finite never get
    // this far: the JSON parse refuses them.)
    static void CheckTree(const Json& root) {
        std::vector<std::tuple<const Json*, size_t, std::string>> stack{{&root, 0, ""}};
        while (!stack.empty()) {
            auto [j, depth, place] = std::move(stack.back());
            stack.pop_back();
            if (depth > kMaxDepth) Fail(place, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
            if (j->is_array()) {
                for (size_t i = 0; i < j->size(); ++i)
                    if ((*j)[i].is_structured()) stack.emplace_back(&(*j)[i], depth + 1, At(place, i));
            } else if (j->is_object()) {
                for (auto it = j->begin(); it != j->end(); ++it) {
                    const std::string here = At(place, it.key());
                    if (it.key() == "extensions") {
                        json::Expect(it.value(), Json::value_t::object, "an object", here);
                        for (auto e = it.value().begin(); e != it.value().end(); ++e)
                            json::Expect(e.value(), Json::value_t::object, "an object", At(here, e.key()));
                    }
                    if (it.value().is_structured()) stack.emplace_back(&it.value(), depth + 1, here);
                }
            }
        }
    }

    static uint64_t Unsigned(const Json& j, const std::string& place, uint64_t hi = uint64_t(1) << 53) {
        if (!j.is_number_integer() || (!j.is_number_unsigned() && j.get<int64_t>() < 0))
            Fail(place, "expected a whole number not below 0" + (j.is_number() ? std::string() : json::Found(j)));
        const uint64_t v = j.get<uint64_t>();
        if (v > hi) Fail(place, "must not be greater than " + std::to_string(hi));
        return v;
    }

    // An optional index member into a top-level array `of` with `count` elements.
    static std::optional<size_t> Index(const Json& object, const std::string& place, const char* key, size_t count,
                                       const char* of) {
        auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        return IndexValue(*it, At(place, key), count, of);
    }

    static size_t IndexValue(const Json& j, const std::string& place, size_t count, const char* of) {
        const uint64_t v = Unsigned(j, place);
        if (v >= count)
            Fail(place,
                 "index " + std::to_string(v) + " is out of range: the file has " + std::to_string(count) + " " + of);
        return size_t(v);
    }

    static void Numbers(const Json& object, const std::string& place, const char* key, size_t n,
                        json::Sign sign = json::Sign::Any) {
        auto it = object.find(key);
        if (it == object.end()) return;
        if (!it->is_array() || it->size() != n)
            Fail(At(place, key), "expected an array of " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) json::Number((*it)[i], At(At(place, key), i), sign);
    }

    // A buffer's or image's URI: a data URI that decodes (to `byte_length` bytes for a buffer),
    // or a file in the glTF file's folder.
    void CheckUri(const Json& object, const std::string& place, std::optional<uint64_t> byte_length) {
        const std::string here = At(place, "uri");
        const std::string uri = json::Text(object["uri"], here);
        if (IsDataUri(uri)) {
            const std::string fault = DataUriFault(uri, byte_length);
            if (!fault.empty()) Fail(here, "a data URI that does not decode: " + fault);
        } else if (!UriStaysInFolder(uri, around_.folder)) {
            Fail(here, "outside the file's folder");
        }
    }

    void CheckBuffers() {
        Each("buffers", [&](const Json& b, const std::string& place, size_t i) {
            buffer_lengths_.push_back(Unsigned(json::Require(b, place, "byteLength"), At(place, "byteLength")));
            const uint64_t length = buffer_lengths_.back();
            if (length == 0) Fail(At(place, "byteLength"), "must be at least 1");
            if (b.contains("uri")) {
                CheckUri(b, place, length);
                buffer_uris_.push_back(b["uri"].get<std::string>());
            } else if (!around_.binary || i != 0) {
                Fail(place, "missing key \"uri\": only the first buffer of a binary file may have none");
            } else if (!around_.bin_length) {
                Fail(place, "the file has no BIN chunk to hold it");
            } else if (length > *around_.bin_length) {
                Fail(At(place, "byteLength"),
                     std::to_string(length) + " bytes, but the BIN chunk holds " + std::to_string(*around_.bin_length));
            } else {
                buffer_uris_.emplace_back();
            }
        });
        Each("bufferViews", [&](const Json& v, const std::string& place, size_t) {
            if (!v.contains("buffer")) Fail(place, "missing key \"buffer\"");
            const size_t buffer = *Index(v, place, "buffer", Count("buffers"), "buffers");
            const uint64_t offset = v.contains("byteOffset") ? Unsigned(v["byteOffset"], At(place, "byteOffset")) : 0;
            const uint64_t length = Unsigned(json::Require(v, place, "byteLength"), At(place, "byteLength"));
            if (length == 0) Fail(At(place, "byteLength"), "must be at least 1");
            if (offset + length > buffer_lengths_[buffer])
                Fail(place, "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                                " lie past the end of buffer " + std::to_string(buffer) + " (" +
                                std::to_string(buffer_lengths_[buffer]) + " bytes)");
            uint64_t stride = 0;
            if (v.contains("byteStride")) stride = Unsigned(v["byteStride"], At(place, "byteStride"), 252);
            if (v.contains("byteStride") && stride < 4) Fail(At(place, "byteStride"), "must be from 4 to 252");
            view_lengths_.push_back(length);
            view_strides_.push_back(stride);
        });
    }

    void CheckAccessors() {
        uint64_t unstored = 0;  // bytes the accessors without a buffer view stand for
        Each("accessors", [&](const Json& a, const std::string& place, size_t) {
            const int component = int(Unsigned(json::Require(a, place, "componentType"), At(place, "componentType")));
            if (ComponentSize(component) == 0)
                Fail(At(place, "componentType"), "unknown component type " + std::to_string(component));
            const std::string type = json::Text(json::Require(a, place, "type"), At(place, "type"));
            if (ComponentCount(type) == 0) Fail(At(place, "type"), "unknown accessor type \"" + type + "\"");
            const uint64_t count = Unsigned(json::Require(a, place, "count"), At(place, "count"));
            if (count == 0) Fail(At(place, "count"), "must be at least 1");
            if (a.contains("normalized")) json::Boolean(a["normalized"], At(place, "normalized"));
            if (a.contains("sparse")) Fail(At(place, "sparse"), "sparse accessors are not supported");
            const uint64_t offset = a.contains("byteOffset") ? Unsigned(a["byteOffset"], At(place, "byteOffset")) : 0;
            const uint64_t element = uint64_t(ComponentSize(component)) * uint64_t(ComponentCount(type));
            auto view = Index(a, place, "bufferView", Count("bufferViews"), "buffer views");
            if (!view) {
                unstored += count * element;  // at most 2^53 * 64: no overflow
                if (unstored > kMaxUnstoredBytes)
                    Fail(At(place, "count"), std::to_string(count) +
                                                 " elements without a buffer view: the zeros a file leaves unstored "
                                                 "may stand for " +
                                                 core::SizeText(kMaxUnstoredBytes) + " at most");
                return;
            }
            const uint64_t stride = view_strides_[*view] ? view_strides_[*view] : element;
            if (stride < element)
                Fail(place, "its elements of " + std::to_string(element) + " bytes do not fit the stride of " +
                                std::to_string(stride) + " bytes of buffer view " + std::to_string(*view));
            // offset + (count - 1) * stride + element <= length, without overflow.
            const uint64_t length = view_lengths_[*view];
            if (offset > length || element > length - offset || (count - 1) > (length - offset - element) / stride)
                Fail(place, std::to_string(count) + " elements from byte " + std::to_string(offset) +
                                " lie past the end of buffer view " + std::to_string(*view) + " (" +
                                std::to_string(length) + " bytes)");
        });
    }

    void CheckImagesAndTextures() {
        Each("images", [&](const Json& im, const std::string& place, size_t) {
            const bool has_uri = im.contains("uri");
            if (has_uri) CheckUri(im, place, std::nullopt);
            auto view = Index(im, place, "bufferView", Count("bufferViews"), "buffer views");
            if (has_uri == bool(view)) Fail(place, "an image needs either \"uri\" or \"bufferView\"");
            if (im.contains("mimeType")) json::Text(im["mimeType"], At(place, "mimeType"));
        });
        Each("samplers", [&](const Json& s, const std::string& place, size_t) {
            for (const char* key : {"wrapS", "wrapT"}) {
                if (!s.contains(key)) continue;
                const uint64_t wrap = Unsigned(s[key], At(place, key));
                if (wrap != 33071 && wrap != 33648 && wrap != 10497)
                    Fail(At(place, key), "unknown wrap mode " + std::to_string(wrap));
            }
        });
        Each("textures", [&](const Json& t, const std::string& place, size_t) {
            Index(t, place, "source", Count("images"), "images");
            Index(t, place, "sampler", Count("samplers"), "samplers");
        });
    }

    void TextureInfo(const Json& m, const std::string& place, const char* key) {
        if (!m.contains(key)) return;
        const std::string here = At(place, key);
        const Json& info = json::Expect(m[key], Json::value_t::object, "an object", here);
        if (!info.contains("index")) Fail(here, "missing key \"index\"");
        Index(info, here, "index", Count("textures"), "textures");
        if (info.contains("texCoord")) Unsigned(info["texCoord"], At(here, "texCoord"));
    }

    // Colours are refused where the JSON scene format refuses them: negative or not finite.
    void CheckMaterials() {
        Each("materials", [&](const Json& m, const std::string& place, size_t) {
            if (m.contains("pbrMetallicRoughness")) {
                const std::string here = At(place, "pbrMetallicRoughness");
                const Json& pbr = json::Expect(m["pbrMetallicRoughness"], Json::value_t::object, "an object", here);
                Numbers(pbr, here, "baseColorFactor", 4, json::Sign::NonNegative);
                TextureInfo(pbr, here, "baseColorTexture");
                TextureInfo(pbr, here, "metallicRoughnessTexture");
            }
            Numbers(m, place, "emissiveFactor", 3, json::Sign::NonNegative);
            for (const char* key : {"emissiveTexture", "normalTexture", "occlusionTexture"}) TextureInfo(m, place, key);
            if (m.contains("alphaMode")) json::Text(m["alphaMode"], At(place, "alphaMode"));
            if (m.contains("name")) json::Text(m["name"], At(place, "name"));
        });
    }

    void CheckMeshes() {
        Each("meshes", [&](const Json& mesh, const std::string& place, size_t) {
            const Json& primitives = json::Expect(json::Require(mesh, place, "primitives"), Json::value_t::array,
                                                  "an array", At(place, "primitives"));
            for (size_t p = 0; p < primitives.size(); ++p) {
                const std::string here = At(At(place, "primitives"), p);
                const Json& prim = json::Expect(primitives[p], Json::value_t::object, "an object", here);
                const Json& attributes = json::Expect(json::Require(prim, here, "attributes"), Json::value_t::object,
                                                      "an object", At(here, "attributes"));
                for (auto it = attributes.begin(); it != attributes.end(); ++it)
                    IndexValue(it.value(), At(At(here, "attributes"), it.key()), Count("accessors"), "accessors");
                Index(prim, here, "indices", Count("accessors"), "accessors");
                Index(prim, here, "material", Count("materials"), "materials");
                if (prim.contains("mode") && Unsigned(prim["mode"], At(here, "mode")) > 6)
                    Fail(At(here, "mode"), "unknown primitive mode");
            }
        });
    }

    void CheckCameras() {
        Each("cameras", [&](const Json& c, const std::string& place, size_t) {
            const std::string type = json::Text(json::Require(c, place, "type"), At(place, "type"));
            if (type == "perspective") {
                const std::string here = At(place, "perspective");
                const Json& p =
                    json::Expect(json::Require(c, place, "perspective"), Json::value_t::object, "an object", here);
                const double yfov =
                    json::Number(json::Require(p, here, "yfov"), At(here, "yfov"), json::Sign::Positive);
                if (!(yfov < kPi)) Fail(At(here, "yfov"), "must be less than pi");
                if (p.contains("aspectRatio"))
                    json::Number(p["aspectRatio"], At(here, "aspectRatio"), json::Sign::Positive);
                json::Number(json::Require(p, here, "znear"), At(here, "znear"), json::Sign::Positive);
            } else if (type != "orthographic") {
                Fail(At(place, "type"), "unknown camera type \"" + type + "\"");
            }
        });
    }

    void CheckLights() {
        if (!root_.contains("extensions") || !root_["extensions"].is_object()) return;
        const Json& ext = root_["extensions"];
        if (!ext.contains("KHR_lights_punctual")) return;
        const std::string place = "/extensions/KHR_lights_punctual";
        const Json& khr = json::Expect(ext["KHR_lights_punctual"], Json::value_t::object, "an object", place);
        if (!khr.contains("lights")) return;
        const Json& lights = Array(khr, place, "lights");
        light_count_ = lights.size();
        for (size_t i = 0; i < lights.size(); ++i) {
            const std::string here = At(At(place, "lights"), i);
            const Json& l = json::Expect(lights[i], Json::value_t::object, "an object", here);
            const std::string type = json::Text(json::Require(l, here, "type"), At(here, "type"));
            if (type != "point" && type != "directional" && type != "spot")
                Fail(At(here, "type"), "unknown light type \"" + type + "\"");
            if (type == "spot")
                json::Expect(json::Require(l, here, "spot"), Json::value_t::object, "an object", At(here, "spot"));
            Numbers(l, here, "color", 3, json::Sign::NonNegative);
            if (l.contains("intensity")) json::Number(l["intensity"], At(here, "intensity"), json::Sign::NonNegative);
        }
    }

    void CheckNodes() {
        const size_t n = Count("nodes");
        std::vector<size_t> parent(n, SIZE_MAX);
        Each("nodes", [&](const Json& node, const std::string& place, size_t i) {
            Index(node, place, "mesh", Count("meshes"), "meshes");
            Index(node, place, "camera", Count("cameras"), "cameras");
            Index(node, place, "skin", Count("skins"), "skins");
            Numbers(node, place, "translation", 3);
            Numbers(node, place, "rotation", 4);
            Numbers(node, place, "scale", 3);
            Numbers(node, place, "matrix", 16);
            if (node.contains("rotation")) {
                const Json& q = node["rotation"];
                double len = 0;
                for (size_t k = 0; k < 4; ++k) len += q[k].get<double>() * q[k].get<double>();
                if (!(len > 0.0) || !std::isfinite(len)) Fail(At(place, "rotation"), "not a rotation: zero length");
            }
            if (node.contains("extensions") && node["extensions"].is_object() &&
                node["extensions"].contains("KHR_lights_punctual")) {
                const std::string here = At(At(place, "extensions"), "KHR_lights_punctual");
                const Json& ref =
                    json::Expect(node["extensions"]["KHR_lights_punctual"], Json::value_t::object, "an object", here);
                if (!ref.contains("light")) Fail(here, "missing key \"light\"");
                Index(ref, here, "light", light_count_, "lights");
            }
            if (!node.contains("children")) return;
            const Json& children = Array(node, place, "children");
            for (size_t k = 0; k < children.size(); ++k) {
                const std::string here = At(At(place, "children"), k);
                const size_t child = IndexValue(children[k], here, n, "nodes");
                if (child == i) Fail(here, "node " + std::to_string(i) + " is its own child");
                if (parent[child] != SIZE_MAX)
                    Fail(here, "node " + std::to_string(child) + " has a second parent: node " +
                                   std::to_string(parent[child]) + " is its parent already");
                parent[child] = i;
            }
        });
        // With one parent each, a node is in a cycle exactly when no root leads to it.
        std::vector<std::vector<size_t>> children(n);
        for (size_t i = 0; i < n; ++i)
            if (parent[i] != SIZE_MAX) children[parent[i]].push_back(i);
        std::vector<char> reached(n, 0);
        std::vector<size_t> stack;
        for (size_t i = 0; i < n; ++i)
            if (parent[i] == SIZE_MAX) stack.push_back(i);
        while (!stack.empty()) {
            size_t i = stack.back();
            stack.pop_back();
            reached[i] = 1;
            for (size_t c : children[i]) stack.push_back(c);
        }
        for (size_t i = 0; i < n; ++i) {
            if (reached[i]) continue;
            const Json& siblings = root_["nodes"][parent[i]]["children"];
            size_t k = 0;
            while (k < siblings.size() && siblings[k].get<uint64_t>() != i) ++k;
            Fail(At(At(At("/nodes", parent[i]), "children"), k),
                 "node " + std::to_string(i) + " is its own ancestor: the nodes form a cycle");
        }
        parents_ = std::move(parent);
    }

    // A scene lists each of its roots once: a root listed again would be built again, with
    // everything under it.
    void CheckScenes() {
        std::vector<size_t> listed_in(parents_.size(), SIZE_MAX), listed_at(parents_.size(), 0);
        Each("scenes", [&](const Json& s, const std::string& place, size_t scene) {
            if (!s.contains("nodes")) return;
            const Json& nodes = Array(s, place, "nodes");
            for (size_t k = 0; k < nodes.size(); ++k) {
                const std::string here = At(At(place, "nodes"), k);
                const size_t node = IndexValue(nodes[k], here, parents_.size(), "nodes");
                if (parents_[node] != SIZE_MAX)
                    Fail(here, "node " + std::to_string(node) + " is not a root: node " +
                                   std::to_string(parents_[node]) + " is its parent");
                if (listed_in[node] == scene)
                    Fail(here, "node " + std::to_string(node) + " is listed a second time (first at " +
                                   At(At(place, "nodes"), listed_at[node]) + ")");
                listed_in[node] = scene;
                listed_at[node] = k;
            }
        });
        if (root_.contains("scene")) IndexValue(root_["scene"], "/scene", Count("scenes"), "scenes");
    }

    void CheckAnimations() {
        Each("animations", [&](const Json& a, const std::string& place, size_t) {
            const Json& samplers = Array(a, place, "samplers");
            for (size_t s = 0; s < samplers.size(); ++s) {
                const std::string here = At(At(place, "samplers"), s);
                const Json& sampler = json::Expect(samplers[s], Json::value_t::object, "an object", here);
                if (!sampler.contains("input")) Fail(here, "missing key \"input\"");
                if (!sampler.contains("output")) Fail(here, "missing key \"output\"");
                Index(sampler, here, "input", Count("accessors"), "accessors");
                Index(sampler, here, "output", Count("accessors"), "accessors");
                if (sampler.contains("interpolation")) {
                    const std::string i = json::Text(sampler["interpolation"], At(here, "interpolation"));
                    if (i != "LINEAR" && i != "STEP" && i != "CUBICSPLINE")
                        Fail(At(here, "interpolation"), "unknown interpolation \"" + i + "\"");
                }
            }
            const Json& channels = Array(a, place, "channels");
            for (size_t c = 0; c < channels.size(); ++c) {
                const std::string here = At(At(place, "channels"), c);
                const Json& channel = json::Expect(channels[c], Json::value_t::object, "an object", here);
                if (!channel.contains("sampler")) Fail(here, "missing key \"sampler\"");
                Index(channel, here, "sampler", samplers.size(), "samplers in this animation");
                const std::string there = At(here, "target");
                const Json& target =
                    json::Expect(json::Require(channel, here, "target"), Json::value_t::object, "an object", there);
                Index(target, there, "node", Count("nodes"), "nodes");
                const std::string path = json::Text(json::Require(target, there, "path"), At(there, "path"));
                if (path != "translation" && path != "rotation" && path != "scale" && path != "weights")
                    Fail(At(there, "path"), "unknown animated path \"" + path + "\"");
            }
        });
    }

    // tinygltf gives every element of the file its own structure, hundreds of bytes even for
    // "{}" (a material takes 2 kB): what it would hold is counted before it parses.
    void CheckModelSize() {
        auto nested = [&](const char* array, const char* key) {
            uint64_t n = 0;
            auto it = root_.find(array);
            if (it == root_.end() || !it->is_array()) return n;
            for (const Json& element : *it) {
                auto inner = element.find(key);
                if (inner != element.end() && inner->is_array()) n += inner->size();
            }
            return n;
        };
        const std::pair<const char*, uint64_t> parts[] = {
            {"/accessors", Count("accessors") * sizeof(tinygltf::Accessor)},
            {"/bufferViews", Count("bufferViews") * sizeof(tinygltf::BufferView)},
            {"/buffers", Count("buffers") * sizeof(tinygltf::Buffer)},
            {"/images", Count("images") * sizeof(tinygltf::Image)},
            {"/samplers", Count("samplers") * sizeof(tinygltf::Sampler)},
            {"/textures", Count("textures") * sizeof(tinygltf::Texture)},
            {"/materials", Count("materials") * sizeof(tinygltf::Material)},
            {"/meshes", Count("meshes") * sizeof(tinygltf::Mesh) + nested("meshes", "primitives") * kPrimitiveBytes},
            {"/cameras", Count("cameras") * sizeof(tinygltf::Camera)},
            {"/extensions/KHR_lights_punctual/lights", light_count_ * sizeof(tinygltf::Light)},
            {"/nodes", Count("nodes") * sizeof(tinygltf::Node) + nested("nodes", "children") * sizeof(int)},
            {"/skins", Count("skins") * sizeof(tinygltf::Skin) + nested("skins", "joints") * sizeof(int)},
            {"/scenes", Count("scenes") * sizeof(tinygltf::Scene) + nested("scenes", "nodes") * sizeof(int)},
            {"/animations", Count("animations") * sizeof(tinygltf::Animation) +
                                nested("animations", "channels") * sizeof(tinygltf::AnimationChannel) +
                                nested("animations", "samplers") * sizeof(tinygltf::AnimationSampler)},
        };
        uint64_t total = 0;
        for (const auto& [place, bytes] : parts) {
            total += bytes;
            if (total > kMaxGltfModelBytes)
                Fail(place, "the file's elements up to here would take tinygltf more than " +
                                core::SizeText(kMaxGltfModelBytes));
        }
    }

    // A primitive, with a few attributes in its map.
    static constexpr uint64_t kPrimitiveBytes = sizeof(tinygltf::Primitive) + 4 * 64;

    const Json& root_;
    const Surroundings& around_;
    std::vector<uint64_t> buffer_lengths_, view_lengths_, view_strides_;
    std::vector<std::string> buffer_uris_;
    std::vector<size_t> parents_;
    size_t light_count_ = 0;
};

// ---- tinygltf's file callbacks ---------------------------------------------------------

struct FileAccess {
    std::string base;  // folder of the glTF file; files are read there (and below) only
    std::string failed_path, failed_why;
};

bool FileExists(const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    // Every URI was checked against the folder already; this also turns away tinygltf's second
    // try, the working folder.
    if (!core::IsInsideFolder(files->base, path)) return false;
    const core::FileCheck check = core::CheckFile(path);
    if (check.kind == core::FileCheck::Kind::Missing) {
        files->failed_path = path;
        files->failed_why = check.Why();
        return false;
    }
    return true;  // anything else is read, or refused by ReadRegularFile with its reason
}

std::string ExpandFilePath(const std::string& path, void*) { return path; }

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    std::string bytes, why;
    if (!core::IsInsideFolder(files->base, path)) {
        why = "outside the file's folder";
    } else if (core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) {
        out->assign(bytes.begin(), bytes.end());
        return true;
    }
    files->failed_path = path;
    files->failed_why = why;
    if (err) *err = why;
    return false;
}

bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "the host never writes glTF files";
    return false;
}

// The bytes of the data-URI pictures, which tinygltf decodes from base64 as it parses; equal
// ones are kept once. Pictures in buffer views and files are read when a texture shows them.
struct ImageData {
    std::vector<std::shared_ptr<const std::string>> of_image;  // per image index, null: none
    std::map<std::string_view, std::shared_ptr<const std::string>> by_bytes;
};

bool KeepImageData(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                   const unsigned char* bytes, int size, void* user) {
    auto* data = static_cast<ImageData*>(user);
    if (image->bufferView != -1 || index < 0) return true;
    const std::string_view view(reinterpret_cast<const char*>(bytes), size_t(std::max(size, 0)));
    auto known = data->by_bytes.find(view);
    std::shared_ptr<const std::string> kept;
    if (known != data->by_bytes.end()) {
        kept = known->second;
    } else {
        kept = std::make_shared<const std::string>(view);
        data->by_bytes.emplace(std::string_view(*kept), kept);
    }
    if (data->of_image.size() <= size_t(index)) data->of_image.resize(size_t(index) + 1);
    data->of_image[size_t(index)] = kept;
    return true;
}

// tinygltf's first complaint, kept short: it may quote a whole data URI.
std::string FirstLine(const std::string& text) {
    constexpr size_t kMaxLength = 200;
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kMaxLength) line = line.substr(0, kMaxLength) + "...";
    return line.empty() ? "tinygltf refused the file" : line;
}

// ---- The model, checked and mirrored ---------------------------------------------------

struct Parsed {
    tinygltf::Model model;
    std::string folder;                                          // the glTF file's folder, "" for the working folder
    std::vector<std::shared_ptr<const std::string>> image_data;  // per image: its data URI's bytes
};

Parsed Parse(const std::string& bytes, const std::string& path) {
    Surroundings around;
    around.folder = std::filesystem::path(path).parent_path().string();
    around.binary = IsGlbData(bytes);
    std::optional<std::string_view> bin;
    std::string text;
    if (around.binary) {
        const GlbChunks chunks = SplitGlb(bytes);
        text = std::string(chunks.json);
        bin = chunks.bin;
        if (bin) around.bin_length = bin->size();
    }
    // What tinygltf reads: the JSON as kept here, after the check; the tree is gone by then.
    std::string kept;
    std::vector<uint64_t> buffer_lengths;
    std::vector<std::string> buffer_uris;
    {
        const Json root = ParseGltfJson(around.binary ? text : bytes);
        Checker checker(root, around);
        checker.Run();
        buffer_uris = checker.BufferUris();
        for (size_t i = 0; i < buffer_uris.size(); ++i) buffer_lengths.push_back(checker.BufferLength(i));
        kept = root.dump();
    }
    text.clear();
    text.shrink_to_fit();

    FileAccess files;
    files.base = around.folder;
    ImageData image_data;
    tinygltf::TinyGLTF gltf;
    gltf.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &files});
    gltf.SetImageLoader(&KeepImageData, &image_data);
    Parsed parsed;
    parsed.folder = around.folder;
    std::string err, warn;
    bool ok;
    if (around.binary) {
        const std::string glb = JoinGlb(kept, bin);
        kept.clear();
        kept.shrink_to_fit();
        ok = gltf.LoadBinaryFromMemory(&parsed.model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                       static_cast<unsigned int>(glb.size()), files.base);
    } else {
        ok = gltf.LoadASCIIFromString(&parsed.model, &err, &warn, kept.data(), static_cast<unsigned int>(kept.size()),
                                      files.base);
    }
    if (!ok) {
        if (!files.failed_path.empty()) {
            for (size_t i = 0; i < buffer_uris.size(); ++i) {
                const std::string& uri = buffer_uris[i];
                const std::string decoded = PercentDecode(uri);
                if (!uri.empty() && files.failed_path.size() >= decoded.size() &&
                    files.failed_path.compare(files.failed_path.size() - decoded.size(), decoded.size(), decoded) == 0)
                    Fail(At(At("/buffers", i), "uri"), "\"" + uri + "\" " + files.failed_why);
            }
        }
        Fail("", FirstLine(err));
    }
    const auto& m = parsed.model;
    for (size_t i = 0; i < m.buffers.size() && i < buffer_lengths.size(); ++i)
        if (m.buffers[i].data.size() < buffer_lengths[i])
            Fail(At("/buffers", i), "holds fewer bytes than its byteLength");
    parsed.image_data = std::move(image_data.of_image);
    parsed.image_data.resize(m.images.size());
    return parsed;
}

// One accessor's elements, its byte range checked against the buffer as loaded.
class AccessorView {
public:
    AccessorView(const tinygltf::Accessor& a, const unsigned char* data, size_t stride)
        : data_(data), stride_(stride), count_(a.count), component_(a.componentType) {}

    size_t count() const { return count_; }
    int component() const { return component_; }

    // Component c of element i; normalised integers map to [0, 1] or [-1, 1].
    double Get(size_t i, int c, bool normalize) const {
        static const unsigned char zeros[8] = {};
        if (!data_) return Component(component_, zeros, normalize);
        return Component(component_, data_ + i * stride_ + size_t(c) * size_t(ComponentSize(component_)), normalize);
    }

    static double Component(int type, const unsigned char* p, bool normalize) {
        switch (type) {
            case kByte: {
                int8_t v;
                std::memcpy(&v, p, 1);
                return normalize ? std::max(v / 127.0, -1.0) : v;
            }
            case kUnsignedByte: return normalize ? p[0] / 255.0 : p[0];
            case kShort: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return normalize ? std::max(v / 32767.0, -1.0) : v;
            }
            case kUnsignedShort: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return normalize ? v / 65535.0 : v;
            }
            case kUnsignedInt: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case kFloat: {
                float v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: return 0.0;
        }
    }

private:
    const unsigned char* data_;  // null: zeros
    size_t stride_;
    size_t count_;
    int component_;
};

// Reads accessors with every byte range checked again against the buffers as loaded.
class Accessors {
public:
    explicit Accessors(const tinygltf::Model& model) : m_(model) {}

    // Accessor `index`, `width` numbers an element, of a component type among `components`
    // (integers normalised); `user` names what needs it in a refusal.
    AccessorView Numbers(int index, int width, std::initializer_list<int> components, const std::string& user) const {
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        if (ComponentCount(TypeName(a.type)) != width || !Allowed(a.componentType, components) ||
            (a.componentType != kFloat && !a.normalized))
            Fail(At("/accessors", size_t(index)),
                 user + " needs " + Expected(width, components) + ", not " + Describe(a));
        return View(index);
    }

    // All of accessor `index` as doubles, `width` an element, every one finite.
    std::vector<double> Floats(int index, int width, std::initializer_list<int> components,
                               const std::string& user) const {
        const AccessorView view = Numbers(index, width, components, user);
        std::vector<double> out(view.count() * size_t(width));
        for (size_t i = 0; i < view.count(); ++i)
            for (int c = 0; c < width; ++c) {
                const double v = view.Get(i, c, true);
                if (!std::isfinite(v)) Fail(At("/accessors", size_t(index)), NotFinite(i));
                out[i * size_t(width) + size_t(c)] = v;
            }
        return out;
    }

    // An index accessor: scalar unsigned integers.
    std::vector<uint32_t> Indices(int index, const std::string& user) const {
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        if (a.type != TINYGLTF_TYPE_SCALAR || !Allowed(a.componentType, {kUnsignedByte, kUnsignedShort, kUnsignedInt}))
            Fail(At("/accessors", size_t(index)), user + " needs SCALAR unsigned integers, not " + Describe(a));
        const AccessorView view = View(index);
        std::vector<uint32_t> out(view.count());
        for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(view.Get(i, 0, false));
        return out;
    }

    size_t Count(int index) const { return m_.accessors[size_t(index)].count; }

    static std::string NotFinite(size_t element) {
        return "element " + std::to_string(element) + " is not a finite number";
    }

private:
    AccessorView View(int index) const {
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        if (a.bufferView < 0) return AccessorView(a, nullptr, 0);  // zeros
        const tinygltf::BufferView& view = m_.bufferViews[size_t(a.bufferView)];
        const auto& data = m_.buffers[size_t(view.buffer)].data;
        const uint64_t element =
            uint64_t(ComponentSize(a.componentType)) * uint64_t(tinygltf::GetNumComponentsInType(a.type));
        const uint64_t stride = view.byteStride ? view.byteStride : element;
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || a.count == 0 ||
            stride < element || a.byteOffset > view.byteLength || element > view.byteLength - a.byteOffset ||
            (a.count - 1) > (view.byteLength - a.byteOffset - element) / stride)
            Fail(At("/accessors", size_t(index)), "lies past the end of its buffer");
        return AccessorView(a, data.data() + view.byteOffset + a.byteOffset, size_t(stride));
    }

    static bool Allowed(int type, std::initializer_list<int> list) {
        return std::find(list.begin(), list.end(), type) != list.end();
    }

    static std::string TypeName(int type) {
        switch (type) {
            case TINYGLTF_TYPE_SCALAR: return "SCALAR";
            case TINYGLTF_TYPE_VEC2: return "VEC2";
            case TINYGLTF_TYPE_VEC3: return "VEC3";
            case TINYGLTF_TYPE_VEC4: return "VEC4";
            case TINYGLTF_TYPE_MAT2: return "MAT2";
            case TINYGLTF_TYPE_MAT3: return "MAT3";
            case TINYGLTF_TYPE_MAT4: return "MAT4";
            default: return "?";
        }
    }

    static std::string ComponentName(int type) {
        switch (type) {
            case kByte: return "bytes";
            case kUnsignedByte: return "unsigned bytes";
            case kShort: return "shorts";
            case kUnsignedShort: return "unsigned shorts";
            case kUnsignedInt: return "unsigned ints";
            case kFloat: return "floats";
            default: return "?";
        }
    }

    static std::string Expected(int width, std::initializer_list<int> components) {
        std::string s = (width == 1 ? std::string("SCALAR") : "VEC" + std::to_string(width)) + " of ";
        bool first = true;
        for (int c : components) {
            s += (first ? "" : " or ") + std::string(c == kFloat ? "" : "normalized ") + ComponentName(c);
            first = false;
        }
        return s;
    }

    static std::string Describe(const tinygltf::Accessor& a) {
        return TypeName(a.type) + " of " + (a.normalized ? "normalized " : "") + ComponentName(a.componentType);
    }

    const tinygltf::Model& m_;
};

// The mirror z -> -z of the host's frame.
HVector Mirror(double x, double y, double z) { return {x, y, -z}; }
// Positions and normals are floats in the file: kept as such, mirrored.
Float3 MirrorFloat(double x, double y, double z) { return {float(x), float(y), float(-z)}; }

std::array<double, 4> MirrorRotation(double x, double y, double z, double w) {
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return {-x / len, -y / len, z / len, w / len};
}

Trs NodeTransform(const tinygltf::Node& node) {
    Trs trs;
    if (node.matrix.size() == 16) {
        const auto& m = node.matrix;  // column-major
        trs.use_matrix = true;
        trs.matrix.v1 = {m[0], m[1], -m[2]};
        trs.matrix.v2 = {m[4], m[5], -m[6]};
        trs.matrix.v3 = {-m[8], -m[9], m[10]};
        trs.matrix.off = {m[12], m[13], -m[14]};
        return trs;
    }
    if (node.translation.size() == 3)
        trs.translation = Mirror(node.translation[0], node.translation[1], node.translation[2]);
    if (node.rotation.size() == 4)
        trs.rotation = MirrorRotation(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
    if (node.scale.size() == 3) trs.scale = {node.scale[0], node.scale[1], node.scale[2]};
    return trs;
}

Texture::Wrap WrapMode(int mode) {
    switch (mode) {
        case 33071: return Texture::Wrap::ClampToEdge;
        case 33648: return Texture::Wrap::MirroredRepeat;
        default: return Texture::Wrap::Repeat;
    }
}

// The vertices that `corners` use, in the file's order, with the corners renumbered to them;
// empty when every one of the `n` vertices is used (the corners then stay as they are). A
// primitive that draws a few triangles of a large shared vertex array keeps only its own.
std::vector<uint32_t> UsedVertices(std::vector<uint32_t>& corners, size_t n) {
    std::vector<uint32_t> used;
    if (corners.size() >= n / 4) {  // dense: a table of the n vertices costs no more than the corners
        std::vector<uint32_t> number(n, UINT32_MAX);
        for (uint32_t c : corners) number[c] = 0;
        size_t kept = 0;
        for (size_t v = 0; v < n; ++v)
            if (number[v] == 0) number[v] = uint32_t(kept++);
        if (kept == n) return used;
        used.reserve(kept);
        for (size_t v = 0; v < n; ++v)
            if (number[v] != UINT32_MAX) used.push_back(uint32_t(v));
        for (uint32_t& c : corners) c = number[c];
    } else {  // sparse: sorted, so that the work follows the corners and not the vertices
        used = corners;
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (uint32_t& c : corners) c = uint32_t(std::lower_bound(used.begin(), used.end(), c) - used.begin());
    }
    return used;
}

// The accessors a triangle primitive draws from; primitives that name the same ones share
// one mesh.
struct MeshSource {
    int position = -1, normal = -1, uv = -1, indices = -1;
    bool operator<(const MeshSource& o) const {
        return std::tie(position, normal, uv, indices) < std::tie(o.position, o.normal, o.uv, o.indices);
    }
};

// What a node becomes, decided alike when it is counted and when it is built.
struct NodeShape {
    bool camera = false;
    int light = -1;             // index of its KHR_lights_punctual light, or -1
    std::vector<size_t> drawn;  // its primitives that draw triangles
    size_t Objects() const { return (camera || light >= 0 || drawn.size() != 1) ? 1 + drawn.size() : 1; }
};

// Builds the document's objects, materials and settings from a parsed model. Meshes, keys and
// pictures are built the first time something shows them and then shared.
class Builder {
public:
    Builder(HandleRegistry& handles, Document& doc, Parsed& parsed, bool with_materials, DocumentBudget& budget)
        : handles_(handles),
          doc_(doc),
          m_(parsed.model),
          parsed_(parsed),
          read_(parsed.model),
          with_materials_(with_materials),
          budget_(budget) {}

    // Every node of the default scene (parents first), under `parent` when one is given; what
    // they add to the document is counted before any of it is built.
    void Nodes(Object* parent, bool meshes_only) {
        meshes_only_ = meshes_only;
        const std::vector<int> roots = Roots(true);
        CountNodes(roots);
        node_objects_.assign(m_.nodes.size(), nullptr);
        // Parents before children, without recursion: a chain of nodes may be as long as the file.
        std::vector<std::pair<int, Object*>> stack;
        for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.emplace_back(*r, parent);
        while (!stack.empty()) {
            auto [index, above] = stack.back();
            stack.pop_back();
            Object* object = Node(index, above);
            const auto& children = m_.nodes[size_t(index)].children;
            for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, object);
        }
        Animations();
        repeat_ = true;
    }

    // The root nodes of the default scene; with no scene, every node that is no child.
    std::vector<int> Roots(bool note) {
        if (!m_.scenes.empty()) return m_.scenes[m_.defaultScene >= 0 ? size_t(m_.defaultScene) : 0].nodes;
        std::vector<int> roots;
        std::vector<char> child(m_.nodes.size(), 0);
        for (const auto& n : m_.nodes)
            for (int c : n.children) child[size_t(c)] = 1;
        for (size_t i = 0; i < m_.nodes.size(); ++i)
            if (!child[i]) roots.push_back(int(i));
        if (note && !repeat_ && !roots.empty()) Note("/: the file has no scene: every root node is shown");
        return roots;
    }

    // The camera of the lowest-numbered camera node of the default scene, or null.
    const tinygltf::Camera* SceneCamera() {
        std::vector<int> stack = Roots(false);
        int best = -1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const tinygltf::Node& node = m_.nodes[size_t(i)];
            if (node.camera >= 0 && (best < 0 || i < best)) best = i;
            stack.insert(stack.end(), node.children.begin(), node.children.end());
        }
        return best < 0 ? nullptr : &m_.cameras[size_t(m_.nodes[size_t(best)].camera)];
    }

    Object* FirstCamera() const {
        for (Object* object : node_objects_)  // by node index
            if (object && object->object_type() == kCamera) return object;
        return nullptr;
    }

    double AnimationEnd() const { return animation_end_; }
    size_t Lights() const { return lights_.size(); }
    const std::vector<Object*>& LightObjects() const { return lights_; }
    void SetFallback(Material* m) { fallback_ = m; }

    // Each note is made once without looking through the others, which a file of many nodes
    // makes many: what is built once notes once, nodes and channels note only the first time
    // they are built (another JSON object naming the file builds them again), lights once each.
    void Note(const std::string& what) { doc_.notes.push_back(note_prefix_ + what); }
    // Notes about a file other than the document's own name it first.
    void SetNotePrefix(const std::string& prefix) { note_prefix_ = prefix; }

    void ExtensionNotes() {
        std::set<std::string> noted;
        for (const std::string& e : m_.extensionsUsed)
            if (e != "KHR_lights_punctual" && noted.insert(e).second)
                Note("/extensionsUsed: extension " + e + " ignored");
        if (!m_.skins.empty()) Note("/skins: skins ignored");
    }

    // One material per glTF material, appended to the document.
    void Materials() {
        material_of_.assign(m_.materials.size(), nullptr);
        if (!with_materials_) return;
        for (size_t i = 0; i < m_.materials.size(); ++i) material_of_[i] = AddMaterial(i);
    }

private:
    // The picture of image `index`, decoded the first time a texture shows it and once per
    // source: images on one buffer view, on one file or with equal data share it. Its texels
    // are counted against the document's budget once.
    std::shared_ptr<const Image> Picture(size_t index) {
        const tinygltf::Image& image = m_.images[index];
        const std::string place = At("/images", index);
        std::string source, file;
        if (image.bufferView >= 0) {
            source = "view " + std::to_string(image.bufferView);
        } else if (parsed_.image_data[index]) {
            source = "data " + std::to_string(reinterpret_cast<uintptr_t>(parsed_.image_data[index].get()));
        } else if (!image.uri.empty() && !IsDataUri(image.uri)) {
            const std::string name = PercentDecode(image.uri);
            file = parsed_.folder.empty() ? name : parsed_.folder + "/" + name;
            const std::string identity = core::FileIdentity(file);
            source = "file " + (identity.empty() ? file : identity);
        } else {
            Fail(place, "does not decode");
        }
        auto known = pictures_.find(source);
        if (known != pictures_.end()) return known->second;
        std::string why;
        std::shared_ptr<const Image> picture;
        if (image.bufferView >= 0) {
            const tinygltf::BufferView& view = m_.bufferViews[size_t(image.bufferView)];
            const auto& data = m_.buffers[size_t(view.buffer)].data;
            if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
                Fail(place, "its buffer view lies past the end of its buffer");
            picture = DecodeImage(data.data() + view.byteOffset, view.byteLength, &why);
            if (!picture) Fail(place, "does not decode: " + why);
        } else if (!file.empty()) {
            picture = LoadImage(file, &why);
            if (!picture) Fail(place, "\"" + image.uri + "\" does not load: " + why);
        } else {
            const std::string& bytes = *parsed_.image_data[index];
            picture = DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why);
            if (!picture) Fail(place, "does not decode: " + why);
        }
        budget_.AddPixels(uint64_t(picture->width) * uint64_t(picture->height), place);
        pictures_.emplace(source, picture);
        return picture;
    }

    std::shared_ptr<const Texture> TextureOf(int index) {
        auto it = textures_.find(index);
        if (it != textures_.end()) return it->second;
        const tinygltf::Texture& t = m_.textures[size_t(index)];
        std::shared_ptr<const Texture> made;
        if (t.source < 0) {
            Note(At("/textures", size_t(index)) + ": a texture without a picture is ignored");
        } else {
            auto texture = std::make_shared<Texture>();
            texture->image = Picture(size_t(t.source));
            texture->name = At("images", size_t(t.source));
            texture->colour_space = Texture::ColourSpace::Srgb;  // glTF's colour pictures are sRGB
            if (t.sampler >= 0) {
                texture->wrap_u = WrapMode(m_.samplers[size_t(t.sampler)].wrapS);
                texture->wrap_v = WrapMode(m_.samplers[size_t(t.sampler)].wrapT);
            }
            made = texture;
        }
        textures_[index] = made;
        return made;
    }

    Material* AddMaterial(size_t i) {
        const tinygltf::Material& gm = m_.materials[i];
        const std::string place = At("/materials", i);
        auto material = std::make_unique<Material>(handles_);
        material->name = gm.name.empty() ? At("materials", i) : gm.name;
        const auto& pbr = gm.pbrMetallicRoughness;
        material->color.enabled = true;
        material->color.color = {pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2]};
        if (pbr.baseColorTexture.index >= 0) {
            material->color.texture = TextureOf(pbr.baseColorTexture.index);
            if (pbr.baseColorTexture.texCoord != 0)
                Note(place + ": base colour texture on TEXCOORD_" + std::to_string(pbr.baseColorTexture.texCoord) +
                     " is sampled with TEXCOORD_0");
        }
        const HVector emissive{gm.emissiveFactor[0], gm.emissiveFactor[1], gm.emissiveFactor[2]};
        if (emissive.x > 0 || emissive.y > 0 || emissive.z > 0) {
            material->luminance.enabled = true;
            material->luminance.color = emissive;
            if (gm.emissiveTexture.index >= 0) material->luminance.texture = TextureOf(gm.emissiveTexture.index);
        }
        if (pbr.metallicRoughnessTexture.index >= 0) Note(place + ": metallic-roughness texture ignored");
        if (gm.normalTexture.index >= 0) Note(place + ": normal texture ignored");
        if (gm.occlusionTexture.index >= 0) Note(place + ": occlusion texture ignored");
        if (gm.alphaMode != "OPAQUE") Note(place + ": alpha mode " + gm.alphaMode + " ignored: drawn opaque");
        for (const auto& [name, value] : gm.extensions) Note(place + ": extension " + name + " ignored");
        doc_.materials.push_back(std::move(material));
        return doc_.materials.back().get();
    }

    // Whether a primitive draws triangles (mode 4, or none, and a POSITION): the others are
    // skipped, with a note when they are built.
    static bool Draws(const tinygltf::Primitive& prim) {
        return (prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == -1) && prim.attributes.count("POSITION");
    }

    static MeshSource SourceOf(const tinygltf::Primitive& prim) {
        MeshSource source;
        source.position = prim.attributes.at("POSITION");
        if (auto a = prim.attributes.find("NORMAL"); a != prim.attributes.end()) source.normal = a->second;
        if (auto a = prim.attributes.find("TEXCOORD_0"); a != prim.attributes.end()) source.uv = a->second;
        source.indices = prim.indices;
        return source;
    }

    // The triangles a drawn primitive makes, as its accessors' counts say.
    uint64_t Triangles(const tinygltf::Primitive& prim) const {
        return read_.Count(prim.indices >= 0 ? prim.indices : prim.attributes.at("POSITION")) / 3;
    }

    // One mesh's triangles, mirrored (z negated, winding reversed), with only the vertices they
    // use; `place` is the first primitive that draws it.
    std::shared_ptr<const Mesh> BuildMesh(const MeshSource& source, const std::string& place) {
        const std::string attributes = At(place, "attributes");
        const AccessorView positions = read_.Numbers(source.position, 3, {kFloat}, At(attributes, "POSITION"));
        const size_t n = positions.count();
        auto attribute = [&](int index, const char* name, int width,
                             std::initializer_list<int> components) -> std::optional<AccessorView> {
            if (index < 0) return std::nullopt;
            if (read_.Count(index) != n)
                Fail(At(attributes, name),
                     std::to_string(read_.Count(index)) + " elements for " + std::to_string(n) + " positions");
            return read_.Numbers(index, width, components, At(attributes, name));
        };
        const auto normals = attribute(source.normal, "NORMAL", 3, {kFloat});
        const auto uvs = attribute(source.uv, "TEXCOORD_0", 2, {kFloat, kUnsignedByte, kUnsignedShort});
        std::vector<uint32_t> corners;
        if (source.indices >= 0) {
            corners = read_.Indices(source.indices, At(place, "indices"));
            for (size_t i = 0; i < corners.size(); ++i)
                if (corners[i] >= n)
                    Fail(At("/accessors", size_t(source.indices)),
                         "index " + std::to_string(corners[i]) + " (element " + std::to_string(i) + ") is past the " +
                             std::to_string(n) + " vertices of " + place);
        }
        const size_t count = source.indices >= 0 ? corners.size() : n;
        if (count % 3 != 0)
            Fail(source.indices >= 0 ? At(place, "indices") : At(attributes, "POSITION"),
                 std::to_string(count) + " corners do not make whole triangles");
        const std::vector<uint32_t> used = source.indices >= 0 ? UsedVertices(corners, n) : std::vector<uint32_t>();
        const size_t kept = used.empty() ? n : used.size();
        auto vertex = [&](size_t k) { return used.empty() ? k : size_t(used[k]); };

        auto mesh = std::make_shared<Mesh>();
        auto read3 = [&](const AccessorView& view, int accessor, std::vector<Float3>& out) {
            out.reserve(kept);
            for (size_t k = 0; k < kept; ++k) {
                const size_t v = vertex(k);
                const double x = view.Get(v, 0, true), y = view.Get(v, 1, true), z = view.Get(v, 2, true);
                if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                    Fail(At("/accessors", size_t(accessor)), Accessors::NotFinite(v));
                out.push_back(MirrorFloat(x, y, z));
            }
        };
        read3(positions, source.position, mesh->positions);
        if (normals) read3(*normals, source.normal, mesh->normals);
        if (uvs) {
            mesh->uvs.reserve(kept);
            for (size_t k = 0; k < kept; ++k) {
                const size_t v = vertex(k);
                const double u = uvs->Get(v, 0, true), w = uvs->Get(v, 1, true);
                if (!std::isfinite(u) || !std::isfinite(w))
                    Fail(At("/accessors", size_t(source.uv)), Accessors::NotFinite(v));
                mesh->uvs.push_back({u, w});
            }
        }
        mesh->triangles.reserve(count / 3);
        auto corner = [&](size_t i) { return source.indices >= 0 ? corners[i] : uint32_t(i); };
        for (size_t i = 0; i + 2 < count; i += 3) mesh->triangles.push_back({corner(i), corner(i + 2), corner(i + 1)});
        return mesh;
    }

    // The mesh of primitive `prim` of mesh `mesh`, null (with a note) when it draws no
    // triangles; built once for all primitives that draw from the same accessors.
    std::shared_ptr<const Mesh> MeshOf(size_t mesh, size_t prim) {
        const auto key = std::make_pair(mesh, prim);
        auto it = meshes_.find(key);
        if (it != meshes_.end()) return it->second;
        const tinygltf::Primitive& p = m_.meshes[mesh].primitives[prim];
        const std::string place = At(At(At("/meshes", mesh), "primitives"), prim);
        std::shared_ptr<const Mesh> built;
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) {
            Note(place + ": primitive mode " + std::to_string(p.mode) + " skipped: only triangles are drawn");
        } else {
            if (!p.targets.empty()) Note(place + ": morph targets ignored");
            if (!Draws(p)) {
                Note(place + ": a primitive without POSITION skipped");
            } else {
                const MeshSource source = SourceOf(p);
                auto shared = mesh_of_source_.find(source);
                built = shared != mesh_of_source_.end() ? shared->second : BuildMesh(source, place);
                mesh_of_source_.emplace(source, built);
            }
        }
        meshes_[key] = built;
        return built;
    }

    NodeShape ShapeOf(const tinygltf::Node& node) const {
        NodeShape shape;
        shape.camera = !meshes_only_ && node.camera >= 0;
        auto ext = node.extensions.find("KHR_lights_punctual");
        if (!meshes_only_ && ext != node.extensions.end() && ext->second.Has("light")) {
            const int light = ext->second.Get("light").GetNumberAsInt();
            if (light >= 0 && light < int(m_.lights.size())) shape.light = light;
        }
        if (node.mesh >= 0) {
            const auto& prims = m_.meshes[size_t(node.mesh)].primitives;
            for (size_t p = 0; p < prims.size(); ++p)
                if (Draws(prims[p])) shape.drawn.push_back(p);
        }
        return shape;
    }

    // What the nodes under `roots` add to the document, counted against its budget in the
    // order it will be built: every object, and the triangles and keys it will newly hold (a
    // mesh or a track that is shared counts once).
    void CountNodes(const std::vector<int>& roots) {
        std::vector<char> shown(m_.nodes.size(), 0);
        std::vector<int> stack(roots.rbegin(), roots.rend());
        while (!stack.empty()) {
            const int index = stack.back();
            stack.pop_back();
            shown[size_t(index)] = 1;
            const tinygltf::Node& node = m_.nodes[size_t(index)];
            const NodeShape shape = ShapeOf(node);
            budget_.AddObjects(shape.Objects(), At("/nodes", size_t(index)));
            for (size_t p : shape.drawn) {
                const tinygltf::Primitive& prim = m_.meshes[size_t(node.mesh)].primitives[p];
                if (counted_meshes_.insert(SourceOf(prim)).second)
                    budget_.AddTriangles(Triangles(prim), At(At(At("/meshes", size_t(node.mesh)), "primitives"), p));
            }
            stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
        }
        for (size_t a = 0; a < m_.animations.size(); ++a) {
            const tinygltf::Animation& anim = m_.animations[a];
            for (size_t c = 0; c < anim.channels.size(); ++c) {
                const tinygltf::AnimationChannel& ch = anim.channels[c];
                if (!Animates(ch, shown)) continue;
                const tinygltf::AnimationSampler& sampler = anim.samplers[size_t(ch.sampler)];
                if (counted_tracks_.insert(TrackKeyOf(sampler, ch.target_path)).second)
                    budget_.AddAnimationKeys(read_.Count(sampler.input), At(At(At("/animations", a), "channels"), c));
            }
        }
    }

    // Whether a channel moves a node that is shown, by a path the host animates.
    bool Animates(const tinygltf::AnimationChannel& ch, const std::vector<char>& shown) const {
        if (ch.target_path == "weights" || ch.target_node < 0 || !shown[size_t(ch.target_node)]) return false;
        return m_.nodes[size_t(ch.target_node)].matrix.size() != 16;
    }

    Object* Add(ObjectType type, const std::string& name, Object* parent, const Trs& trs) {
        auto object = CreateObject(handles_, type);
        object->name = name;
        object->parent = parent;
        object->trs = trs;
        object->mg = parent ? Compose(parent->mg, MakeMatrix(trs)) : MakeMatrix(trs);
        Object* raw = object.get();
        doc_.objects.push_back(std::move(object));
        return raw;
    }

    Material* MaterialOf(int index) const {
        if (!with_materials_) return nullptr;
        return index >= 0 ? material_of_[size_t(index)] : fallback_;
    }

    // The object of one node (and those of its primitives); its children are left to the caller.
    Object* Node(int index, Object* parent) {
        const tinygltf::Node& node = m_.nodes[size_t(index)];
        const std::string place = At("/nodes", size_t(index));
        const std::string name = node.name.empty() ? At("nodes", size_t(index)) : node.name;
        const Trs trs = NodeTransform(node);
        if (node.skin >= 0 && !repeat_) Note(place + ": skin ignored");
        if (!node.weights.empty() && !repeat_) Note(place + ": morph weights ignored");

        const NodeShape shape = ShapeOf(node);
        std::vector<std::pair<std::shared_ptr<const Mesh>, int>> parts;  // mesh, material
        if (node.mesh >= 0) {
            const auto& prims = m_.meshes[size_t(node.mesh)].primitives;
            for (size_t p = 0; p < prims.size(); ++p)
                if (auto mesh = MeshOf(size_t(node.mesh), p)) parts.emplace_back(mesh, prims[p].material);
        }

        Object* object = nullptr;
        if (shape.camera) {
            object = Camera(node, place, name, parent, trs);
        } else if (shape.light >= 0) {
            object = Light(size_t(shape.light), name, parent, trs);
        } else if (parts.size() == 1) {
            object = Add(kMesh, name, parent, trs);
            object->mesh = parts[0].first;
            object->material = MaterialOf(parts[0].second);
            parts.clear();
        } else {
            object = Add(kNull, name, parent, trs);
        }
        if (shape.camera && shape.light >= 0 && !repeat_) Note(place + ": the light of a camera node ignored");
        node_objects_[size_t(index)] = object;
        for (size_t p = 0; p < parts.size(); ++p) {
            Object* part = Add(kMesh, name + "/" + std::to_string(p), object, Trs{});
            part->mesh = parts[p].first;
            part->material = MaterialOf(parts[p].second);
        }
        return object;
    }

    // A camera's zoom is held to what the JSON format allows: finite and greater than 0.
    Object* Camera(const tinygltf::Node& node, const std::string& place, const std::string& name, Object* parent,
                   const Trs& trs) {
        const tinygltf::Camera& c = m_.cameras[size_t(node.camera)];
        if (c.type == "orthographic") Fail(At(place, "camera"), "orthographic cameras are not supported");
        double aspect = c.perspective.aspectRatio;
        if (!(aspect > 0)) {
            const Container& settings = doc_.render_data->data.data;
            aspect = double(settings.GetLong(RDATA_XRES, 320)) / double(settings.GetLong(RDATA_YRES, 240));
        }
        const double zoom = 2.0 * std::tan(c.perspective.yfov / 2.0) * aspect;
        if (!(zoom > 0) || !std::isfinite(zoom))
            Fail(At(At("/cameras", size_t(node.camera)), "perspective"),
                 "yfov " + Num(c.perspective.yfov) + " and aspect ratio " + Num(aspect) + " give a zoom of " +
                     Num(zoom) + ": it must be finite and greater than 0");
        Object* camera = Add(kCamera, name, parent, trs);
        camera->data.data.SetReal(kCameraZoom, zoom);
        return camera;
    }

    Object* Light(size_t index, const std::string& name, Object* parent, const Trs& trs) {
        const tinygltf::Light& l = m_.lights[index];
        const std::string place = At("/extensions/KHR_lights_punctual/lights", index);
        const ObjectType type = l.type == "directional" ? kDistantLight : kPointLight;
        if (light_noted_.size() < m_.lights.size()) light_noted_.resize(m_.lights.size(), 0);
        if (!light_noted_[index]) {
            light_noted_[index] = 1;
            if (l.type == "spot") Note(place + ": a spot light is drawn as a point light");
            if (l.range > 0) Note(place + ": range ignored");
        }
        Object* light = Add(type, name, parent, trs);
        if (l.color.size() == 3) light->data.data.SetVector(kLightColor, {l.color[0], l.color[1], l.color[2]});
        light->data.data.SetReal(kLightIntensity, l.intensity);
        lights_.push_back(light);
        return light;
    }

    void Animations() {
        for (size_t a = 0; a < m_.animations.size(); ++a) {
            const tinygltf::Animation& anim = m_.animations[a];
            const std::string place = At("/animations", a);
            for (size_t c = 0; c < anim.channels.size(); ++c) {
                const tinygltf::AnimationChannel& ch = anim.channels[c];
                const std::string here = At(At(place, "channels"), c);
                if (ch.target_path == "weights") {
                    if (!repeat_) Note(here + ": morph weights ignored");
                    continue;
                }
                if (ch.target_node < 0) continue;
                Object* object = node_objects_[size_t(ch.target_node)];
                if (!object) continue;  // not in the scene shown
                if (object->trs && object->trs->use_matrix) {
                    if (!repeat_)
                        Note(here + ": node " + std::to_string(ch.target_node) + " is given by a matrix: not animated");
                    continue;
                }
                object->trs_animation.push_back(Track(anim, size_t(ch.sampler), ch.target_path, At(place, "samplers")));
            }
        }
        if (m_.animations.size() > 1 && !repeat_)
            Note("/animations: " + std::to_string(m_.animations.size()) + " animations play at once");
    }

    // What makes a track: its sampler's accessors, the path it moves and how it interpolates.
    using TrackKey = std::tuple<int, int, TrsTrack::Target, TrsTrack::Interpolation>;

    static TrackKey TrackKeyOf(const tinygltf::AnimationSampler& s, const std::string& path) {
        const TrsTrack::Target target = path == "translation" ? TrsTrack::Target::Translation
                                        : path == "rotation"  ? TrsTrack::Target::Rotation
                                                              : TrsTrack::Target::Scale;
        const TrsTrack::Interpolation interpolation = s.interpolation == "STEP" ? TrsTrack::Interpolation::Step
                                                      : s.interpolation == "CUBICSPLINE"
                                                          ? TrsTrack::Interpolation::CubicSpline
                                                          : TrsTrack::Interpolation::Linear;
        return {s.input, s.output, target, interpolation};
    }

    // The track of a sampler on a path: read once for every channel that plays it alike.
    TrsTrack Track(const tinygltf::Animation& anim, size_t index, const std::string& path,
                   const std::string& samplers) {
        const tinygltf::AnimationSampler& s = anim.samplers[index];
        const TrackKey key = TrackKeyOf(s, path);
        TrsTrack track;
        track.target = std::get<2>(key);
        track.interpolation = std::get<3>(key);
        auto known = tracks_.find(key);
        if (known != tracks_.end()) return known->second;

        const std::string place = At(samplers, index);
        std::vector<double> times = read_.Floats(s.input, 1, {kFloat}, At(place, "input"));
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] < times[i - 1])
                Fail(At("/accessors", size_t(s.input)), "key times go backwards at element " + std::to_string(i));
        const int w = track.width();
        std::vector<double> values =
            track.target == TrsTrack::Target::Rotation
                ? read_.Floats(s.output, w, {kFloat, kByte, kUnsignedByte, kShort, kUnsignedShort}, At(place, "output"))
                : read_.Floats(s.output, w, {kFloat}, At(place, "output"));
        const size_t per_key = track.interpolation == TrsTrack::Interpolation::CubicSpline ? 3 : 1;
        if (values.size() != times.size() * per_key * size_t(w))
            Fail(At(place, "output"), std::to_string(values.size() / size_t(w)) + " values for " +
                                          std::to_string(times.size()) + " key times");
        for (size_t i = 0; i < values.size(); i += size_t(w)) {
            double* v = &values[i];
            if (track.target == TrsTrack::Target::Translation) v[2] = -v[2];
            if (track.target == TrsTrack::Target::Rotation) {
                v[0] = -v[0];
                v[1] = -v[1];
            }
        }
        animation_end_ = std::max(animation_end_, times.back());
        track.times = SharedNumbers(std::move(times));
        track.values = SharedNumbers(std::move(values));
        tracks_.emplace(key, track);
        return track;
    }

    HandleRegistry& handles_;
    Document& doc_;
    const tinygltf::Model& m_;
    const Parsed& parsed_;
    Accessors read_;
    bool with_materials_;
    DocumentBudget& budget_;
    bool meshes_only_ = false;
    std::vector<Material*> material_of_;
    Material* fallback_ = nullptr;
    std::map<std::string, std::shared_ptr<const Image>> pictures_;  // by source
    std::map<int, std::shared_ptr<const Texture>> textures_;
    std::map<std::pair<size_t, size_t>, std::shared_ptr<const Mesh>> meshes_;  // by mesh and primitive
    std::map<MeshSource, std::shared_ptr<const Mesh>> mesh_of_source_;
    std::map<TrackKey, TrsTrack> tracks_;
    // What has been counted against the budget, to be built once.
    std::set<MeshSource> counted_meshes_;
    std::set<TrackKey> counted_tracks_;
    std::vector<Object*> node_objects_;
    std::vector<Object*> lights_;
    double animation_end_ = 0.0;
    std::string note_prefix_;
    bool repeat_ = false;            // the nodes were built before: their notes are made
    std::vector<char> light_noted_;  // per light
};

struct Bounds {
    HVector lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty = true;
    void Add(const HVector& p) {
        if (!IsFinite(p)) return;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        empty = false;
    }
};

Bounds SceneBounds(const Document& doc) {
    Bounds b;
    for (const auto& o : doc.objects)
        if (o->mesh)
            for (const Float3& p : o->mesh->positions) b.Add(TransformPoint(o->mg, ToVector(p)));
    return b;
}

}  // namespace

bool IsGltfPath(const std::string& path) {
    const std::string ext = Lower(std::filesystem::path(path).extension().string());
    return ext == ".gltf" || ext == ".glb";
}

bool IsGlbData(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0; }

std::unique_ptr<Document> LoadGltfDocument(HandleRegistry& handles, const std::string& bytes, const std::string& path,
                                           const LoadOptions& options) {
    Parsed parsed = Parse(bytes, path);
    auto doc = std::make_unique<Document>(handles);
    doc->path = path;
    Container& settings = doc->render_data->data.data;
    DocumentBudget budget;
    Builder builder(handles, *doc, parsed, (options.filter & SCENEFILTER_MATERIALS) != 0, budget);
    // The picture takes the scene camera's aspect ratio, before any zoom is worked out from it.
    const tinygltf::Camera* camera = builder.SceneCamera();
    if (camera && camera->type == "perspective" && camera->perspective.aspectRatio > 0) {
        const double height = std::round(320.0 / camera->perspective.aspectRatio);
        settings.SetLong(RDATA_YRES, int32_t(std::clamp(height, 1.0, 16384.0)));
    }
    builder.ExtensionNotes();
    builder.Materials();
    if (options.filter & SCENEFILTER_OBJECTS) builder.Nodes(nullptr, false);

    // The frame range covers the longest animation, at 30 frames a second.
    const double end_frame = std::ceil(builder.AnimationEnd() * doc->fps);
    settings.SetLong(RDATA_FRAMESEQUENCE, RDATA_FRAMESEQUENCE_MANUAL);
    settings.SetTime(RDATA_FRAMETO, HTime{end_frame, doc->fps});

    doc->ExecutePasses();
    const Bounds bounds = SceneBounds(*doc);
    const HVector centre = bounds.empty ? HVector{0, 0, 0} : (bounds.lo + bounds.hi) * 0.5;
    const double radius = bounds.empty ? 1.0 : std::max(Length(bounds.hi - bounds.lo) * 0.5, 1e-6);

    // Point lights have no fall-off here: each gets the illuminance it gives the scene's centre.
    for (Object* light : builder.LightObjects()) {
        if (light->object_type() != kPointLight) continue;
        const double d = std::max(Length(light->mg.off - centre), 1.0);
        light->data.data.SetReal(kLightIntensity, light->data.data.GetReal(kLightIntensity, 1.0) / (d * d));
    }
    // Without lights, colours show as they are.
    if (builder.Lights() == 0) settings.SetVector(RDATA_AMBIENT, {1, 1, 1});

    if (Object* camera = builder.FirstCamera()) {
        doc->render_view->scene_camera = camera;
    } else if (!bounds.empty) {
        // The editor camera looks along +z at the scene's bounds, which fill the picture's height.
        const double half = 0.5 * 240.0 / 320.0;  // tan of half the vertical view at zoom 1
        const double distance = radius * std::sqrt(1.0 + 1.0 / (half * half));
        Object& editor = *doc->render_view->editor_camera;
        editor.position = centre - HVector{0, 0, distance};
        editor.mg = MakeMatrix(editor.position, editor.rotation);
    }
    return doc;
}

struct GltfMeshFiles::File {
    Parsed parsed;
    std::unique_ptr<Builder> builder;
};

GltfMeshFiles::GltfMeshFiles() = default;
GltfMeshFiles::~GltfMeshFiles() = default;

bool AppendGltfMeshes(HandleRegistry& handles, Document& doc, Object& parent, const std::string& path,
                      bool with_materials, GltfMeshFiles& files, DocumentBudget& budget, std::string* error) {
    const size_t objects = doc.objects.size(), materials = doc.materials.size(), notes = doc.notes.size();
    const DocumentBudget counted = budget;
    std::string identity;
    bool read_now = false;
    try {
        // A file read already in this load (by any spelling of its name) is not read again.
        identity = core::FileIdentity(path);
        if (identity.empty()) identity = path;
        auto& file = files.by_identity_[identity];
        if (!file) {
            read_now = true;
            std::string bytes, why;
            if (!core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) Fail("", why);
            file = std::make_unique<GltfMeshFiles::File>();
            file->parsed = Parse(bytes, path);
            file->builder = std::make_unique<Builder>(handles, doc, file->parsed, with_materials, budget);
            file->builder->SetNotePrefix(path + ": ");
            file->builder->ExtensionNotes();
            file->builder->Materials();
        }
        file->builder->SetFallback(parent.material);
        file->builder->Nodes(&parent, true);
        return true;
    } catch (const json::Fault& fault) {
        if (error) *error = fault.place.empty() ? fault.what : fault.place + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
    }
    doc.objects.resize(objects);
    doc.materials.resize(materials);
    doc.notes.resize(notes);
    budget = counted;
    if (read_now) files.by_identity_.erase(identity);
    return false;
}

}  // namespace rh::scene
