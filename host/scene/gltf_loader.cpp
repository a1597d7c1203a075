// glTF 2.0 through tinygltf. The file's JSON is first checked here, every index, count and
// byte range against what it points into, so that faults are named by their JSON pointer and
// tinygltf never reads past a buffer; tinygltf then parses it and loads the buffers (its file
// callbacks read through core::ReadRegularFile); pictures are decoded by DecodeImage. The
// model is then mirrored into the host's frame: z negated.
#include "scene/gltf_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>  // tinygltf's writers use it even without its file functions
#include <limits>
#include <map>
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

// Accessor component type codes. ComponentSize gives the byte size of each, and CheckAccessors
// refuses any code not listed here.
constexpr int kFloat = 5126, kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123,
              kUnsignedInt = 5125;
// An accessor without a buffer view holds zeros the file does not store: bounded here.
constexpr uint64_t kMaxUnstoredCount = uint64_t(1) << 24;
// Upper bound for a camera's yfov, which CheckCameras requires to be strictly below it.
constexpr double kPi = 3.14159265358979323846;
// Deepest nesting CheckTree accepts. The root is at depth 0.
constexpr size_t kMaxDepth = 200;

// Byte size of one component. 0 marks an unknown type, and CheckAccessors treats that as a
// refusal.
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

// Components per element for an accessor type name, or 0 for an unknown name. Matrices count every
// entry, so MAT3 gives 9 and MAT4 gives 16.
int ComponentCount(const std::string& type) {
    static const std::map<std::string, int> counts = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                      {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    auto it = counts.find(type);
    return it == counts.end() ? 0 : it->second;
}

// ASCII lower-casing, one byte at a time. Each byte goes through unsigned char, so bytes above 127
// never reach tolower as negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Decodes %XX escapes. A '%' not followed by two hex digits is copied as it is, so "a%2" stays
// "a%2" while "a%20b" becomes "a b".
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

// rfind from position 0 only tests whether the URI starts with "data:".
bool IsDataUri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// Little-endian: the byte at `at` is the lowest. The caller must make sure four bytes exist from
// `at`.
uint32_t ReadU32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The JSON chunk of a binary glTF file.
std::string GlbJson(const std::string& bytes) {
    // 20 bytes are the 12-byte file header followed by the 8-byte header of the first chunk. Every
    // later read of fixed offsets relies on this test.
    if (bytes.size() < 20) Fail("", "not a glTF binary: shorter than its header");
    // Offsets 4 and 8 hold the version and the declared total length. Offset 0 holds the magic
    // that IsGlbData has already tested.
    const uint32_t version = ReadU32(bytes, 4), length = ReadU32(bytes, 8);
    const uint32_t chunk = ReadU32(bytes, 12), format = ReadU32(bytes, 16);
    if (version != 2) Fail("", "glTF binary version " + std::to_string(version) + " is not supported");
    if (length > bytes.size()) Fail("", "not a glTF binary: it says it is longer than the file");
    // The first chunk must carry the JSON type code, be non-empty and end within the declared
    // length. The sum is widened to 64 bits so a chunk length near 2^32 cannot wrap. Since length
    // is at most the file size, substr below reads only bytes that exist.
    if (format != 0x4E4F534Au || chunk == 0 || uint64_t(chunk) + 20 > length)
        Fail("", "not a glTF binary: its first chunk is not JSON that fits the file");
    // The JSON text starts right after the two headers. Any later chunk, such as the binary
    // buffer, is left to tinygltf, which is given the whole file.
    return bytes.substr(20, chunk);
}

// ---- The structural check of the JSON ----------------------------------------------------

class Checker {
public:
    // Holds a reference, so the parsed JSON must outlive the checker. Run fills the tables that
    // BufferLength and the later steps read, so it must be called before them.
    explicit Checker(const Json& root) : root_(root) {}

    // Returns only when the whole file passes. At the first error it throws through Fail, naming
    // the JSON pointer of the offending value.
    void Run() {
        json::Expect(root_, Json::value_t::object, "a JSON object", "");
        // CheckTree runs before any deeper member is read, so excessive nesting is refused before
        // anything else looks into the tree.
        CheckTree(root_);
        const Json& asset = json::Require(root_, "", "asset");
        json::Expect(asset, Json::value_t::object, "an object", "/asset");
        const std::string version = json::Text(json::Require(asset, "/asset", "version"), "/asset/version");
        // Only versions beginning "2." pass, so "2.0" or "2.1" is accepted and "1.0" fails.
        if (version.rfind("2.", 0) != 0) Fail("/asset/version", "glTF " + version + " is not supported, only 2.x");
        // KHR_lights_punctual is the only extension the builder reads. A file that requires any
        // other extension is refused here.
        if (root_.contains("extensionsRequired")) {
            const Json& required = Array(root_, "", "extensionsRequired");
            for (size_t i = 0; i < required.size(); ++i) {
                std::string name = json::Text(required[i], At("/extensionsRequired", i));
                if (name != "KHR_lights_punctual")
                    Fail(At("/extensionsRequired", i), "the required extension " + name + " is not supported");
            }
        }
        // The order matters. CheckBuffers fills the buffer and view tables that CheckAccessors
        // reads, CheckLights sets light_count_ for CheckNodes, and CheckNodes fills parents_ for
        // CheckScenes.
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
    }

    // Declared byteLength of buffer i. It is valid only after Run and only for i below the number
    // of buffers in the file.
    uint64_t BufferLength(size_t i) const { return buffer_lengths_[i]; }

private:
    // Size of a top-level array, or 0 when the array is missing or not an array. Any index into a
    // missing array then fails as out of range.
    size_t Count(const char* key) const {
        auto it = root_.find(key);
        return it != root_.end() && it->is_array() ? it->size() : 0;
    }

    // Required member `key` that must be an array. Otherwise this fails at the member's own
    // pointer.
    static const Json& Array(const Json& object, const std::string& place, const char* key) {
        return json::Expect(json::Require(object, place, key), Json::value_t::array, "an array", At(place, key));
    }

    // The elements of a top-level array, each an object.
    template <typename F>
    void Each(const char* key, F&& f) {
        // A missing top-level array is allowed; one that is present but not an array fails.
        if (!root_.contains(key)) return;
        const Json& list = Array(root_, "", key);
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = At(std::string("/") + key, i);
            const Json& element = json::Expect(list[i], Json::value_t::object, "an object", place);
            // In every top-level element, a name must be text when it is present.
            if (element.contains("name")) json::Text(element["name"], At(place, "name"));
            f(element, place, i);
        }
    }

    // tinygltf reads extensions and extras recursively: deep nesting would exhaust its stack.
    // Every "extensions" member is an object of objects. (Numbers that are not finite never get
    // this far: the JSON parse refuses them.)
    static void CheckTree(const Json& root) {
        // An explicit stack of (value, depth, pointer) replaces recursion, so the check cannot
        // exhaust the stack on the deep input it exists to refuse.
        std::vector<std::tuple<const Json*, size_t, std::string>> stack{{&root, 0, ""}};
        while (!stack.empty()) {
            auto [j, depth, place] = std::move(stack.back());
            stack.pop_back();
            // The test runs when a value is popped. The root is depth 0, and any array or object
            // at depth 201 fails whatever it holds.
            if (depth > kMaxDepth) Fail(place, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
            if (j->is_array()) {
                for (size_t i = 0; i < j->size(); ++i)
                    if ((*j)[i].is_structured()) stack.emplace_back(&(*j)[i], depth + 1, At(place, i));
            } else if (j->is_object()) {
                for (auto it = j->begin(); it != j->end(); ++it) {
                    const std::string here = At(place, it.key());
                    // Applies at every depth, including node and material extensions, not only at
                    // the root. Each member of an "extensions" object must itself be an object.
                    if (it.key() == "extensions") {
                        json::Expect(it.value(), Json::value_t::object, "an object", here);
                        for (auto e = it.value().begin(); e != it.value().end(); ++e)
                            json::Expect(e.value(), Json::value_t::object, "an object", At(here, e.key()));
                    }
                    // The "extensions" object is pushed like any other, so its contents are also
                    // checked for depth.
                    if (it.value().is_structured()) stack.emplace_back(&it.value(), depth + 1, here);
                }
            }
        }
    }

    // Accepts a whole number in [0, hi]. The default hi of 2^53 keeps the sum of two such values,
    // such as offset + length in CheckBuffers, far below 2^64. A float such as 3.5 fails, and so
    // does -1.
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
        // An absent member gives nullopt. A present but invalid one fails, so any value returned
        // lies in [0, count).
        auto it = object.find(key);
        if (it == object.end()) return std::nullopt;
        return IndexValue(*it, At(place, key), count, of);
    }

    // When count is 0, every index fails; for example, "mesh": 0 in a file without "meshes".
    static size_t IndexValue(const Json& j, const std::string& place, size_t count, const char* of) {
        const uint64_t v = Unsigned(j, place);
        if (v >= count)
            Fail(place,
                 "index " + std::to_string(v) + " is out of range: the file has " + std::to_string(count) + " " + of);
        return size_t(v);
    }

    // Optional array of exactly n numbers. Absence passes, while a wrong length or a non-number
    // fails.
    static void Numbers(const Json& object, const std::string& place, const char* key, size_t n) {
        auto it = object.find(key);
        if (it == object.end()) return;
        if (!it->is_array() || it->size() != n)
            Fail(At(place, key), "expected an array of " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i) json::Number((*it)[i], At(At(place, key), i));
    }

    // buffer_lengths_ follows the order of "buffers", so buffer views can look lengths up by
    // buffer index.
    void CheckBuffers() {
        Each("buffers", [&](const Json& b, const std::string& place, size_t) {
            buffer_lengths_.push_back(Unsigned(json::Require(b, place, "byteLength"), At(place, "byteLength")));
            // A buffer of zero bytes is refused.
            if (buffer_lengths_.back() == 0) Fail(At(place, "byteLength"), "must be at least 1");
            if (b.contains("uri")) json::Text(b["uri"], At(place, "uri"));
        });
        Each("bufferViews", [&](const Json& v, const std::string& place, size_t) {
            if (!v.contains("buffer")) Fail(place, "missing key \"buffer\"");
            // Index cannot return nullopt here, because "buffer" was just found to be present.
            const size_t buffer = *Index(v, place, "buffer", Count("buffers"), "buffers");
            const uint64_t offset = v.contains("byteOffset") ? Unsigned(v["byteOffset"], At(place, "byteOffset")) : 0;
            const uint64_t length = Unsigned(json::Require(v, place, "byteLength"), At(place, "byteLength"));
            if (length == 0) Fail(At(place, "byteLength"), "must be at least 1");
            // Both terms are at most 2^53, so the sum cannot wrap. For example, offset 10 and
            // length 20 in a 25-byte buffer fails as "bytes 10 to 30".
            if (offset + length > buffer_lengths_[buffer])
                Fail(place, "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                                " lie past the end of buffer " + std::to_string(buffer) + " (" +
                                std::to_string(buffer_lengths_[buffer]) + " bytes)");
            // A stride of 0 stands for a missing byteStride, meaning tightly packed elements;
            // CheckAccessors and Accessors::Walk read it that way.
            uint64_t stride = 0;
            if (v.contains("byteStride")) stride = Unsigned(v["byteStride"], At(place, "byteStride"), 252);
            // The valid range is 4 to 252. Unsigned has already capped the value at 252, so this
            // enforces the lower end.
            if (v.contains("byteStride") && stride < 4) Fail(At(place, "byteStride"), "must be from 4 to 252");
            // Both tables are indexed by buffer-view position, and CheckAccessors reads them by
            // the accessor's bufferView.
            view_lengths_.push_back(length);
            view_strides_.push_back(stride);
        });
    }

    void CheckAccessors() {
        Each("accessors", [&](const Json& a, const std::string& place, size_t) {
            const int component = int(Unsigned(json::Require(a, place, "componentType"), At(place, "componentType")));
            if (ComponentSize(component) == 0)
                Fail(At(place, "componentType"), "unknown component type " + std::to_string(component));
            const std::string type = json::Text(json::Require(a, place, "type"), At(place, "type"));
            if (ComponentCount(type) == 0) Fail(At(place, "type"), "unknown accessor type \"" + type + "\"");
            const uint64_t count = Unsigned(json::Require(a, place, "count"), At(place, "count"));
            if (count == 0) Fail(At(place, "count"), "must be at least 1");
            if (a.contains("normalized")) json::Boolean(a["normalized"], At(place, "normalized"));
            // Sparse accessors are refused, because Accessors reads only dense element arrays.
            if (a.contains("sparse")) Fail(At(place, "sparse"), "sparse accessors are not supported");
            const uint64_t offset = a.contains("byteOffset") ? Unsigned(a["byteOffset"], At(place, "byteOffset")) : 0;
            auto view = Index(a, place, "bufferView", Count("bufferViews"), "buffer views");
            // An accessor without a buffer view reads as count elements of zeros (see
            // Accessors::Walk). Its count is capped at 2^24 because Floats and Indices allocate
            // that many elements.
            if (!view) {
                if (count > kMaxUnstoredCount)
                    Fail(At(place, "count"), std::to_string(count) + " elements without a buffer view are too many");
                return;
            }
            // Size of one element in bytes; a VEC3 of floats is 3 × 4 = 12.
            const uint64_t element = uint64_t(ComponentSize(component)) * uint64_t(ComponentCount(type));
            // When a view has no byteStride, its elements are packed tightly and the stride equals
            // the element size.
            const uint64_t stride = view_strides_[*view] ? view_strides_[*view] : element;
            if (stride < element)
                Fail(place, "its elements of " + std::to_string(element) + " bytes do not fit the stride of " +
                                std::to_string(stride) + " bytes of buffer view " + std::to_string(*view));
            // offset + (count - 1) * stride + element <= length, without overflow.
            const uint64_t length = view_lengths_[*view];
            // Three tests, each guarding the subtraction in the next: the offset lies within the
            // view, one element fits after it, and the remaining count − 1 strides fit. Example: a
            // 100-byte view, offset 4, element 12, stride 16 gives (100 − 4 − 12) / 16 = 5. Count
            // 6 passes, with the last element ending at 4 + 5·16 + 12 = 96, while count 7 fails.
            if (offset > length || element > length - offset || (count - 1) > (length - offset - element) / stride)
                Fail(place, std::to_string(count) + " elements from byte " + std::to_string(offset) +
                                " lie past the end of buffer view " + std::to_string(*view) + " (" +
                                std::to_string(length) + " bytes)");
        });
    }

    void CheckImagesAndTextures() {
        Each("images", [&](const Json& im, const std::string& place, size_t) {
            const bool has_uri = im.contains("uri");
            if (has_uri) json::Text(im["uri"], At(place, "uri"));
            auto view = Index(im, place, "bufferView", Count("bufferViews"), "buffer views");
            // Exactly one of "uri" and "bufferView" is required; an image with both or with
            // neither fails.
            if (has_uri == bool(view)) Fail(place, "an image needs either \"uri\" or \"bufferView\"");
            if (im.contains("mimeType")) json::Text(im["mimeType"], At(place, "mimeType"));
        });
        Each("samplers", [&](const Json& s, const std::string& place, size_t) {
            for (const char* key : {"wrapS", "wrapT"}) {
                if (!s.contains(key)) continue;
                const uint64_t wrap = Unsigned(s[key], At(place, key));
                // Only these three codes pass. WrapMode maps the first to clamp-to-edge, the
                // second to mirrored repeat, and leaves the third as repeat.
                if (wrap != 33071 && wrap != 33648 && wrap != 10497)
                    Fail(At(place, key), "unknown wrap mode " + std::to_string(wrap));
            }
        });
        Each("textures", [&](const Json& t, const std::string& place, size_t) {
            // Both indices are optional. A texture without a source is accepted here and noted
            // later by Builder::TextureOf.
            Index(t, place, "source", Count("images"), "images");
            Index(t, place, "sampler", Count("samplers"), "samplers");
        });
    }

    // When a texture reference is present, it needs an in-range "index". Any non-negative texCoord
    // passes; the builder notes a non-zero one on base colour.
    void TextureInfo(const Json& m, const std::string& place, const char* key) {
        if (!m.contains(key)) return;
        const std::string here = At(place, key);
        const Json& info = json::Expect(m[key], Json::value_t::object, "an object", here);
        if (!info.contains("index")) Fail(here, "missing key \"index\"");
        Index(info, here, "index", Count("textures"), "textures");
        if (info.contains("texCoord")) Unsigned(info["texCoord"], At(here, "texCoord"));
    }

    void CheckMaterials() {
        Each("materials", [&](const Json& m, const std::string& place, size_t) {
            if (m.contains("pbrMetallicRoughness")) {
                const std::string here = At(place, "pbrMetallicRoughness");
                const Json& pbr = json::Expect(m["pbrMetallicRoughness"], Json::value_t::object, "an object", here);
                // baseColorFactor needs four numbers, although the builder uses only the first
                // three.
                Numbers(pbr, here, "baseColorFactor", 4);
                TextureInfo(pbr, here, "baseColorTexture");
                TextureInfo(pbr, here, "metallicRoughnessTexture");
            }
            Numbers(m, place, "emissiveFactor", 3);
            for (const char* key : {"emissiveTexture", "normalTexture", "occlusionTexture"}) TextureInfo(m, place, key);
            if (m.contains("alphaMode")) json::Text(m["alphaMode"], At(place, "alphaMode"));
            if (m.contains("name")) json::Text(m["name"], At(place, "name"));
        });
    }

    // Every attribute, the indices and the material of each primitive must point into their
    // arrays. Accessor types and counts are checked only when Accessors reads them.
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
                // Modes 0 to 6 pass. BuildMesh draws only triangles and notes any other mode.
                if (prim.contains("mode") && Unsigned(prim["mode"], At(here, "mode")) > 6)
                    Fail(At(here, "mode"), "unknown primitive mode");
            }
        });
    }

    // "orthographic" passes here and fails only when a node of the shown scene uses it, in
    // Builder::Camera.
    void CheckCameras() {
        Each("cameras", [&](const Json& c, const std::string& place, size_t) {
            const std::string type = json::Text(json::Require(c, place, "type"), At(place, "type"));
            if (type == "perspective") {
                const std::string here = At(place, "perspective");
                const Json& p =
                    json::Expect(json::Require(c, place, "perspective"), Json::value_t::object, "an object", here);
                const double yfov =
                    json::Number(json::Require(p, here, "yfov"), At(here, "yfov"), json::Sign::Positive);
                // This keeps yfov in (0, π), so tan(yfov / 2) in Builder::Camera stays finite and
                // positive.
                if (!(yfov < kPi)) Fail(At(here, "yfov"), "must be less than pi");
                if (p.contains("aspectRatio"))
                    json::Number(p["aspectRatio"], At(here, "aspectRatio"), json::Sign::Positive);
                json::Number(json::Require(p, here, "znear"), At(here, "znear"), json::Sign::Positive);
            } else if (type != "orthographic") {
                Fail(At(place, "type"), "unknown camera type \"" + type + "\"");
            }
        });
    }

    // Lights come only from the root KHR_lights_punctual extension. Without it light_count_ stays
    // 0, and any light reference on a node fails as out of range.
    void CheckLights() {
        if (!root_.contains("extensions") || !root_["extensions"].is_object()) return;
        const Json& ext = root_["extensions"];
        if (!ext.contains("KHR_lights_punctual")) return;
        const std::string place = "/extensions/KHR_lights_punctual";
        const Json& khr = json::Expect(ext["KHR_lights_punctual"], Json::value_t::object, "an object", place);
        if (!khr.contains("lights")) return;
        const Json& lights = Array(khr, place, "lights");
        // Set before the elements are checked, so CheckNodes can use it as the range for node
        // light indices.
        light_count_ = lights.size();
        for (size_t i = 0; i < lights.size(); ++i) {
            const std::string here = At(At(place, "lights"), i);
            const Json& l = json::Expect(lights[i], Json::value_t::object, "an object", here);
            const std::string type = json::Text(json::Require(l, here, "type"), At(here, "type"));
            // "spot" passes here; Builder::Light notes it and draws it as a point light.
            if (type != "point" && type != "directional" && type != "spot")
                Fail(At(here, "type"), "unknown light type \"" + type + "\"");
            if (type == "spot")
                json::Expect(json::Require(l, here, "spot"), Json::value_t::object, "an object", At(here, "spot"));
            Numbers(l, here, "color", 3);
            // An intensity, when present, must be a number not below 0.
            if (l.contains("intensity")) json::Number(l["intensity"], At(here, "intensity"), json::Sign::NonNegative);
        }
    }

    // Besides checking member values, this builds a parent table. Each node may have at most one
    // parent, none may list itself, and no cycle may form.
    void CheckNodes() {
        const size_t n = Count("nodes");
        // SIZE_MAX marks a node that has no parent so far; after the loop it marks a root.
        std::vector<size_t> parent(n, SIZE_MAX);
        Each("nodes", [&](const Json& node, const std::string& place, size_t i) {
            Index(node, place, "mesh", Count("meshes"), "meshes");
            Index(node, place, "camera", Count("cameras"), "cameras");
            Index(node, place, "skin", Count("skins"), "skins");
            Numbers(node, place, "translation", 3);
            Numbers(node, place, "rotation", 4);
            Numbers(node, place, "scale", 3);
            Numbers(node, place, "matrix", 16);
            // Numbers has already made sure there are four numbers, so q[k] is in range. The
            // squared length must be positive and finite because MirrorRotation divides by the
            // length. [0, 0, 0, 0] fails.
            if (node.contains("rotation")) {
                const Json& q = node["rotation"];
                double len = 0;
                for (size_t k = 0; k < 4; ++k) len += q[k].get<double>() * q[k].get<double>();
                if (!(len > 0.0) || !std::isfinite(len)) Fail(At(place, "rotation"), "not a rotation: zero length");
            }
            // A node's light reference needs a "light" member that indexes the root's lights,
            // counted by CheckLights.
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
                // A node that lists itself is caught here with its own message; longer cycles are
                // found after the loop.
                if (child == i) Fail(here, "node " + std::to_string(i) + " is its own child");
                // Refusing a second parent makes the parent table a set of trees, plus possibly
                // rings of nodes that no root reaches.
                if (parent[child] != SIZE_MAX)
                    Fail(here, "node " + std::to_string(child) + " has a second parent: node " +
                                   std::to_string(parent[child]) + " is its parent already");
                parent[child] = i;
            }
        });
        // With one parent each, a node is in a cycle exactly when no root leads to it.
        std::vector<std::vector<size_t>> children(n);
        // Inverts the parent table into child lists for the walk from the roots.
        for (size_t i = 0; i < n; ++i)
            if (parent[i] != SIZE_MAX) children[parent[i]].push_back(i);
        std::vector<char> reached(n, 0);
        std::vector<size_t> stack;
        // Every node without a parent starts the walk.
        for (size_t i = 0; i < n; ++i)
            if (parent[i] == SIZE_MAX) stack.push_back(i);
        // Because each node has at most one parent, no node is pushed twice, and the walk ends
        // even when a cycle exists elsewhere.
        while (!stack.empty()) {
            size_t i = stack.back();
            stack.pop_back();
            reached[i] = 1;
            for (size_t c : children[i]) stack.push_back(c);
        }
        // An unreached node has a parent, because every parentless node was a root. The failure
        // names the entry in that parent's children array. Example: nodes 0 and 1 each list the
        // other, so neither is a root, and node 0 is reported at /nodes/1/children/0.
        for (size_t i = 0; i < n; ++i) {
            if (reached[i]) continue;
            const Json& siblings = root_["nodes"][parent[i]]["children"];
            size_t k = 0;
            while (k < siblings.size() && siblings[k].get<uint64_t>() != i) ++k;
            Fail(At(At(At("/nodes", parent[i]), "children"), k),
                 "node " + std::to_string(i) + " is its own ancestor: the nodes form a cycle");
        }
        // Kept for CheckScenes, which requires scene nodes to be roots.
        parents_ = std::move(parent);
    }

    // Each node listed in a scene must be a root according to the parent table from CheckNodes.
    void CheckScenes() {
        Each("scenes", [&](const Json& s, const std::string& place, size_t) {
            if (!s.contains("nodes")) return;
            const Json& nodes = Array(s, place, "nodes");
            for (size_t k = 0; k < nodes.size(); ++k) {
                const std::string here = At(At(place, "nodes"), k);
                const size_t node = IndexValue(nodes[k], here, parents_.size(), "nodes");
                if (parents_[node] != SIZE_MAX)
                    Fail(here, "node " + std::to_string(node) + " is not a root: node " +
                                   std::to_string(parents_[node]) + " is its parent");
            }
        });
        // "scene" must index into "scenes". With no scenes at all, any value fails.
        if (root_.contains("scene")) IndexValue(root_["scene"], "/scene", Count("scenes"), "scenes");
    }

    // In each animation both "samplers" and "channels" are required arrays.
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
                // A channel's sampler indexes this animation's own samplers, not a top-level
                // array.
                Index(channel, here, "sampler", samplers.size(), "samplers in this animation");
                const std::string there = At(here, "target");
                const Json& target =
                    json::Expect(json::Require(channel, here, "target"), Json::value_t::object, "an object", there);
                // The target node is optional; Builder::Animations skips a channel that has none.
                Index(target, there, "node", Count("nodes"), "nodes");
                const std::string path = json::Text(json::Require(target, there, "path"), At(there, "path"));
                // "weights" passes here; Builder::Animations notes it and skips it.
                if (path != "translation" && path != "rotation" && path != "scale" && path != "weights")
                    Fail(At(there, "path"), "unknown animated path \"" + path + "\"");
            }
        });
    }

    // The JSON being checked, held by reference.
    const Json& root_;
    // Per-buffer and per-buffer-view tables in file order, filled by CheckBuffers. A stride of 0
    // means the byteStride member was missing.
    std::vector<uint64_t> buffer_lengths_, view_lengths_, view_strides_;
    // Parent of each node, or SIZE_MAX for a root. Filled by CheckNodes.
    std::vector<size_t> parents_;
    // Number of lights in the root extension, or 0 without it.
    size_t light_count_ = 0;
};

// ---- tinygltf's file callbacks ---------------------------------------------------------

struct FileAccess {
    std::string base;  // folder of the glTF file; files are looked for there only
    // The last path that was missing or unreadable, with its reason. Parse uses it to attach a
    // failed load to a buffer's uri.
    std::string failed_path, failed_why;
};

// tinygltf asks this before reading a file. A path outside `base`, tested as a string prefix, is
// reported missing without touching the disk. With an empty base, as for a bare file name, no path
// is turned away here.
bool FileExists(const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    if (!files->base.empty() && path.rfind(files->base, 0) != 0) return false;  // not the working folder
    const core::FileCheck check = core::CheckFile(path);
    // Only a missing file is recorded here. Any other problem surfaces from ReadRegularFile when
    // the read is attempted.
    if (check.kind == core::FileCheck::Kind::Missing) {
        files->failed_path = path;
        files->failed_why = check.Why();
        return false;
    }
    return true;  // anything else is read, or refused by ReadRegularFile with its reason
}

// Paths are used exactly as given, with no expansion of home folders or variables.
std::string ExpandFilePath(const std::string& path, void*) { return path; }

// Reads at most kMaxGltfFileBytes through ReadRegularFile. On failure, the reason goes both to
// tinygltf's err and into FileAccess for Parse's message.
bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<FileAccess*>(user);
    std::string bytes, why;
    if (!core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) {
        files->failed_path = path;
        files->failed_why = why;
        if (err) *err = why;
        return false;
    }
    out->assign(bytes.begin(), bytes.end());
    return true;
}

// Fills the write slot of the callback set; every call fails.
bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "the host never writes glTF files";
    return false;
}

// Pictures decoded during the load, keyed by image index. failed stays −1 unless a decode failed,
// and then it names that image.
struct ImageSink {
    std::map<int, std::shared_ptr<const Image>> decoded;
    int failed = -1;
    std::string why;
};

// Data-URI pictures arrive here; pictures in buffer views and files are decoded after the
// load, from checked ranges.
bool LoadImageData(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                   const unsigned char* bytes, int size, void* user) {
    // `user` is the ImageSink that Parse passed to SetImageLoader.
    auto* sink = static_cast<ImageSink*>(user);
    // A picture in a buffer view is accepted without decoding. Parse decodes it after the load,
    // once the view's range has been checked against the loaded buffer.
    if (image->bufferView != -1) return true;
    std::string why;
    // A negative size is passed as zero bytes.
    auto decoded = DecodeImage(bytes, size_t(std::max(size, 0)), &why);
    if (!decoded) {
        sink->failed = index;
        sink->why = why;
        if (err) *err = why;
        return false;
    }
    // Kept by index so Parse can place the picture at the same position in Parsed::images.
    sink->decoded[index] = std::move(decoded);
    return true;
}

// tinygltf's first complaint, kept short: it may quote a whole data URI.
std::string FirstLine(const std::string& text) {
    // Keeps the first line, cut to 200 characters plus "..."; an empty line gives a fixed message
    // instead.
    constexpr size_t kMaxLength = 200;
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > kMaxLength) line = line.substr(0, kMaxLength) + "...";
    return line.empty() ? "tinygltf refused the file" : line;
}

// ---- The model, checked and mirrored ---------------------------------------------------

struct Parsed {
    // The model tinygltf filled. Accessors and Builder keep references into it, so the Parsed must
    // outlive them.
    tinygltf::Model model;
    // Indexed like model.images; after Parse returns, every entry holds a decoded picture.
    std::vector<std::shared_ptr<const Image>> images;  // per image
};

// Checks the JSON, lets tinygltf load it, then decodes every picture. It returns only a model
// whose buffers hold their declared bytes and whose images all decoded. Every failure is raised as
// a json fault carrying the JSON pointer of its cause.
Parsed Parse(const std::string& bytes, const std::string& path) {
    const bool binary = IsGlbData(bytes);
    // For a binary file, only the JSON chunk is checked, but tinygltf is still given the whole
    // file below.
    const std::string text = binary ? GlbJson(bytes) : bytes;
    const Json root = json::Parse(text);
    Checker checker(root);
    // tinygltf starts only after the whole structural check has passed, so it never sees an index
    // or range the checker refused.
    checker.Run();

    FileAccess files;
    // Files are looked up only under the glTF file's folder; for a bare file name this string is
    // empty.
    files.base = std::filesystem::path(path).parent_path().string();
    ImageSink sink;
    tinygltf::TinyGLTF gltf;
    // The callbacks receive &files and the image loader receives &sink. Both live on this stack
    // frame until the load returns.
    gltf.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &files});
    gltf.SetImageLoader(&LoadImageData, &sink);
    Parsed parsed;
    std::string err, warn;
    const bool ok = binary ? gltf.LoadBinaryFromMemory(&parsed.model, &err, &warn,
                                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                                       static_cast<unsigned int>(bytes.size()), files.base)
                           : gltf.LoadASCIIFromString(&parsed.model, &err, &warn, text.data(),
                                                      static_cast<unsigned int>(text.size()), files.base);
    if (!ok) {
        // Explanations are tried from the most specific down: first a picture that did not decode,
        // then a buffer file that could not be read, then tinygltf's own message. Each Fail
        // throws, so only the first match is reported.
        if (sink.failed >= 0) Fail(At("/images", size_t(sink.failed)), "does not decode: " + sink.why);
        // Connects the failed path to a buffer whose percent-decoded uri ends that path; for
        // example, uri "my%20mesh.bin" matches ".../my mesh.bin". Buffers without a uri are
        // skipped.
        if (!files.failed_path.empty() && root.contains("buffers")) {
            const Json& buffers = root["buffers"];
            for (size_t i = 0; i < buffers.size(); ++i) {
                if (!buffers[i].contains("uri")) continue;
                const std::string uri = buffers[i]["uri"].get<std::string>();
                const std::string decoded = PercentDecode(uri);
                if (files.failed_path.size() >= decoded.size() &&
                    files.failed_path.compare(files.failed_path.size() - decoded.size(), decoded.size(), decoded) == 0)
                    Fail(At(At("/buffers", i), "uri"), "\"" + uri + "\" " + files.failed_why);
            }
        }
        Fail("", FirstLine(err));
    }
    const auto& m = parsed.model;
    // The checker's buffer table came from the same "buffers" array, so index i matches. A buffer
    // that holds fewer bytes than declared fails here, so ranges checked against byteLength also
    // hold for the loaded bytes.
    for (size_t i = 0; i < m.buffers.size(); ++i)
        if (m.buffers[i].data.size() < checker.BufferLength(i))
            Fail(At("/buffers", i), "holds fewer bytes than its byteLength");

    // A picture has three possible sources: a buffer view, a data URI already decoded by
    // LoadImageData, or a file next to the glTF file. Anything else fails.
    parsed.images.resize(m.images.size());
    for (size_t i = 0; i < m.images.size(); ++i) {
        const tinygltf::Image& image = m.images[i];
        const std::string place = At("/images", i);
        std::string why;
        if (image.bufferView >= 0) {
            const tinygltf::BufferView& view = m.bufferViews[size_t(image.bufferView)];
            const auto& data = m.buffers[size_t(view.buffer)].data;
            // The view is checked again against the bytes actually loaded. The first test guards
            // the subtraction in the second.
            if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
                Fail(place, "its buffer view lies past the end of its buffer");
            parsed.images[i] = DecodeImage(data.data() + view.byteOffset, view.byteLength, &why);
            if (!parsed.images[i]) Fail(place, "does not decode: " + why);
        } else if (auto it = sink.decoded.find(int(i)); it != sink.decoded.end()) {
            parsed.images[i] = it->second;
        } else if (!image.uri.empty() && !IsDataUri(image.uri)) {
            std::filesystem::path file = std::filesystem::path(files.base) / PercentDecode(image.uri);
            parsed.images[i] = LoadImage(file.string(), &why);
            if (!parsed.images[i]) Fail(place, "\"" + image.uri + "\" does not load: " + why);
        } else {
            // Reached by an image with no buffer view and no usable file uri whose data URI left
            // no decoded picture in the sink.
            Fail(place, "does not decode");
        }
    }
    return parsed;
}

// Reads accessors with every byte range checked again against the buffers as loaded.
class Accessors {
public:
    // Keeps a reference to the model, so the Parsed that owns it must outlive this reader.
    explicit Accessors(const tinygltf::Model& model) : m_(model) {}

    // Accessor `index` as doubles, `width` a element; its type must be one of `types` with a
    // component type among `components` (normalised integers map to [0, 1] or [-1, 1]).
    std::vector<double> Floats(int index, int width, std::initializer_list<int> components, const std::string& user,
                               bool finite = true) const {
        // tinygltf took this index from a file the checker had passed, so it lies within the
        // accessors.
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        const std::string place = At("/accessors", size_t(index));
        // The type width must match, the component type must be listed, and every integer
        // component must be normalized. A plain, non-normalized UNSIGNED_BYTE accessor is refused
        // even when that type is listed.
        if (ComponentCount(TypeName(a.type)) != width || !Allowed(a.componentType, components) ||
            (a.componentType != kFloat && !a.normalized))
            Fail(place, user + " needs " + Expected(width, components) + ", not " + Describe(a));
        // count × width doubles; 100 VEC3 elements give 300.
        std::vector<double> out(a.count * size_t(width));
        Walk(a, place, [&](size_t i, const unsigned char* p) {
            for (int c = 0; c < width; ++c) {
                // Components follow one another within an element. Normalizing is always
                // requested, which leaves floats unchanged.
                double v = Component(a.componentType, p + size_t(c) * size_t(ComponentSize(a.componentType)), true);
                // finite defaults to true, so a NaN or infinity in a float accessor fails with its
                // element number.
                if (finite && !std::isfinite(v))
                    Fail(place, "element " + std::to_string(i) + " is not a finite number");
                out[i * size_t(width) + size_t(c)] = v;
            }
        });
        return out;
    }

    // An index accessor: scalar unsigned integers.
    std::vector<uint32_t> Indices(int index, const std::string& user) const {
        const tinygltf::Accessor& a = m_.accessors[size_t(index)];
        const std::string place = At("/accessors", size_t(index));
        // Index values are read raw, without normalizing, so an unsigned short 65535 gives 65535.
        if (a.type != TINYGLTF_TYPE_SCALAR || !Allowed(a.componentType, {kUnsignedByte, kUnsignedShort, kUnsignedInt}))
            Fail(place, user + " needs SCALAR unsigned integers, not " + Describe(a));
        std::vector<uint32_t> out(a.count);
        Walk(a, place,
             [&](size_t i, const unsigned char* p) { out[i] = uint32_t(Component(a.componentType, p, false)); });
        return out;
    }

    // Element count as tinygltf loaded it; BuildMesh compares each attribute's count with the
    // number of positions.
    size_t Count(int index) const { return m_.accessors[size_t(index)].count; }

private:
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

    // Builds the wanted form for messages. Width 2 with {float, unsigned byte} gives "VEC2 of
    // floats or normalized unsigned bytes".
    static std::string Expected(int width, std::initializer_list<int> components) {
        std::string s = (width == 1 ? std::string("SCALAR") : "VEC" + std::to_string(width)) + " of ";
        bool first = true;
        for (int c : components) {
            s += (first ? "" : " or ") + std::string(c == kFloat ? "" : "normalized ") + ComponentName(c);
            first = false;
        }
        return s;
    }

    // Gives the actual form for messages, such as "VEC3 of normalized shorts".
    static std::string Describe(const tinygltf::Accessor& a) {
        return TypeName(a.type) + " of " + (a.normalized ? "normalized " : "") + ComponentName(a.componentType);
    }

    // memcpy reads the component without needing the buffer offset to be aligned. Signed values
    // divide by their positive maximum and are clamped at −1: byte −128 gives −128 / 127 ≈ −1.008,
    // which becomes −1. Unsigned byte 128 gives 128 / 255 ≈ 0.502.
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
            // Unknown types read as 0, although Floats and Indices pass only listed types.
            default: return 0.0;
        }
    }

    // Calls f(i, pointer to element i) for every element, after one check that the whole range
    // lies inside the loaded buffer.
    template <typename F>
    void Walk(const tinygltf::Accessor& a, const std::string& place, F&& f) const {
        if (a.bufferView < 0) {  // zeros
            // 64 bytes cover the largest element, a MAT4 of 4-byte components (16 × 4), so every
            // component read stays inside the array.
            static const unsigned char zeros[64] = {};
            for (size_t i = 0; i < a.count; ++i) f(i, zeros);
            return;
        }
        const tinygltf::BufferView& view = m_.bufferViews[size_t(a.bufferView)];
        const auto& data = m_.buffers[size_t(view.buffer)].data;
        const uint64_t element =
            uint64_t(ComponentSize(a.componentType)) * uint64_t(tinygltf::GetNumComponentsInType(a.type));
        // A byteStride of 0 means tightly packed elements, as in CheckBuffers.
        const uint64_t stride = view.byteStride ? view.byteStride : element;
        const uint64_t start = uint64_t(view.byteOffset) + uint64_t(a.byteOffset);
        // Same overflow-free range test as CheckAccessors, now against the loaded buffer size
        // rather than the declared lengths. start is used only after this passes.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || a.count == 0 ||
            stride < element || a.byteOffset > view.byteLength || element > view.byteLength - a.byteOffset ||
            (a.count - 1) > (view.byteLength - a.byteOffset - element) / stride)
            Fail(place, "lies past the end of its buffer");
        // Element i starts at start + i × stride; with start 8 and stride 12, element 3 starts at
        // byte 44.
        for (size_t i = 0; i < a.count; ++i) f(i, data.data() + start + uint64_t(i) * stride);
    }

    const tinygltf::Model& m_;
};

// The mirror z -> -z of the host's frame.
Vec3 Mirror(double x, double y, double z) { return {x, y, -z}; }
// Positions and normals are floats in the file: kept as such, mirrored.
Float3 MirrorFloat(double x, double y, double z) { return {float(x), float(y), float(-z)}; }

// Mirroring z → −z reverses a rotation about x or y and keeps one about z, so x and y change sign
// while z and w keep theirs. The result is also normalized; CheckNodes guarantees a length above
// zero. A 90° turn about z, (0, 0, 0.7071, 0.7071), is unchanged.
std::array<double, 4> MirrorRotation(double x, double y, double z, double w) {
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return {-x / len, -y / len, z / len, w / len};
}

// A node's transform comes either from a 16-number matrix, flagged use_matrix, or from whichever
// of translation, rotation and scale are present. Parts that are missing keep Trs's own values.
Trs NodeTransform(const tinygltf::Node& node) {
    Trs trs;
    if (node.matrix.size() == 16) {
        const auto& m = node.matrix;  // column-major
        trs.use_matrix = true;
        // The mirrored matrix is S·M·S with S = diag(1, 1, −1): an entry changes sign when exactly
        // one of its row and column is z. That flips the z rows of the first two columns, the x
        // and y rows of the third column, and the translation's z, while m[10] keeps its sign.
        // Only the top three rows are read.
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
    // Scale is not mirrored, because a per-axis scale commutes with the mirror.
    if (node.scale.size() == 3) trs.scale = {node.scale[0], node.scale[1], node.scale[2]};
    return trs;
}

// Maps sampler wrap codes to Texture wraps; every code other than the first two gives Repeat.
Texture::Wrap WrapMode(int mode) {
    switch (mode) {
        case 33071: return Texture::Wrap::ClampToEdge;
        case 33648: return Texture::Wrap::MirroredRepeat;
        default: return Texture::Wrap::Repeat;
    }
}

// Builds the document's objects, materials and settings from a parsed model.
class Builder {
public:
    // Keeps references to handles, doc and parsed, so all three must outlive the builder.
    // Materials must run before Nodes, because MaterialOf reads material_of_.
    Builder(HandleRegistry& handles, Document& doc, Parsed& parsed, bool with_materials)
        : handles_(handles),
          doc_(doc),
          m_(parsed.model),
          images_(parsed.images),
          read_(parsed.model),
          with_materials_(with_materials) {}

    // Every node of the default scene (parents first), under `parent` when one is given.
    void Nodes(Object* parent, bool meshes_only) {
        // With meshes_only, no cameras or lights are made; their nodes become nulls or meshes.
        meshes_only_ = meshes_only;
        // Indexed by node. An entry stays null for a node outside the shown scene.
        node_objects_.assign(m_.nodes.size(), nullptr);
        const std::vector<int> roots = Roots(true);
        // Parents before children, without recursion: a chain of nodes may be as long as the file.
        std::vector<std::pair<int, Object*>> stack;
        // Roots and children are pushed in reverse, so the first one pops first and the document
        // keeps file order. Each entry carries its parent's object, built earlier, so Add can
        // compose from that parent's finished matrix.
        for (auto r = roots.rbegin(); r != roots.rend(); ++r) stack.emplace_back(*r, parent);
        while (!stack.empty()) {
            auto [index, above] = stack.back();
            stack.pop_back();
            Object* object = Node(index, above);
            const auto& children = m_.nodes[size_t(index)].children;
            for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, object);
        }
        // Animations run after every node is built, because tracks find their objects through
        // node_objects_.
        Animations();
    }

    // The root nodes of the default scene; with no scene, every node that is no child.
    std::vector<int> Roots(bool note) {
        // With no "scene" member, defaultScene is negative and scene 0 is shown. CheckScenes has
        // already made sure scene nodes are roots.
        if (!m_.scenes.empty()) return m_.scenes[m_.defaultScene >= 0 ? size_t(m_.defaultScene) : 0].nodes;
        std::vector<int> roots;
        // child marks every node that some node lists as a child.
        std::vector<char> child(m_.nodes.size(), 0);
        for (const auto& n : m_.nodes)
            for (int c : n.children) child[size_t(c)] = 1;
        for (size_t i = 0; i < m_.nodes.size(); ++i)
            if (!child[i]) roots.push_back(int(i));
        // The note is added only when asked for, so SceneCamera's call adds none.
        if (note && !roots.empty()) Note("/: the file has no scene: every root node is shown");
        return roots;
    }

    // The camera of the lowest-numbered camera node of the default scene, or null.
    const tinygltf::Camera* SceneCamera() {
        // Depth-first over the shown scene; it ends because CheckNodes refused cycles. It needs no
        // built objects, so it can run before Nodes.
        std::vector<int> stack = Roots(false);
        int best = -1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            const tinygltf::Node& node = m_.nodes[size_t(i)];
            // The lowest index wins, not the first visited: with camera nodes 5 and 2 in the
            // scene, node 2 is chosen.
            if (node.camera >= 0 && (best < 0 || i < best)) best = i;
            stack.insert(stack.end(), node.children.begin(), node.children.end());
        }
        return best < 0 ? nullptr : &m_.cameras[size_t(m_.nodes[size_t(best)].camera)];
    }

    // Scans node_objects_ in node order, so it finds the same node SceneCamera picks. It returns
    // null before Nodes runs, or with meshes_only, because no camera objects exist then.
    Object* FirstCamera() const {
        for (Object* object : node_objects_)  // by node index
            if (object && object->object_type() == kCamera) return object;
        return nullptr;
    }

    // Largest last key time over all tracks, or 0 without animations.
    double AnimationEnd() const { return animation_end_; }
    size_t Lights() const { return lights_.size(); }
    const std::vector<Object*>& LightObjects() const { return lights_; }
    Material* Fallback() const { return fallback_; }
    void SetFallback(Material* m) { fallback_ = m; }

    // The whole line, prefix included, is stored only once; a second identical note is dropped.
    void Note(const std::string& what) {
        const std::string line = note_prefix_ + what;
        if (std::find(doc_.notes.begin(), doc_.notes.end(), line) == doc_.notes.end()) doc_.notes.push_back(line);
    }
    // Notes about a file other than the document's own name it first.
    void SetNotePrefix(const std::string& prefix) { note_prefix_ = prefix; }

    // Notes each used extension other than KHR_lights_punctual, and skins, neither of which the
    // builder applies.
    void ExtensionNotes() {
        for (const std::string& e : m_.extensionsUsed)
            if (e != "KHR_lights_punctual") Note("/extensionsUsed: extension " + e + " ignored");
        if (!m_.skins.empty()) Note("/skins: skins ignored");
    }

    // One material per glTF material, appended to the document.
    void Materials() {
        // Sized to every glTF material even when materials are off, so indexing stays valid. The
        // entries then stay null, and MaterialOf returns null anyway.
        material_of_.assign(m_.materials.size(), nullptr);
        if (!with_materials_) return;
        for (size_t i = 0; i < m_.materials.size(); ++i) material_of_[i] = AddMaterial(i);
    }

private:
    // One Texture per glTF texture index, shared by every material that uses it. A texture without
    // a source caches null, so its note and lookup happen once.
    std::shared_ptr<const Texture> TextureOf(int index) {
        auto it = textures_.find(index);
        if (it != textures_.end()) return it->second;
        const tinygltf::Texture& t = m_.textures[size_t(index)];
        std::shared_ptr<const Texture> made;
        if (t.source < 0) {
            Note(At("/textures", size_t(index)) + ": a texture without a picture is ignored");
        } else {
            auto texture = std::make_shared<Texture>();
            // Parse decoded every image, so any valid source index has a picture.
            texture->image = images_[size_t(t.source)];
            texture->name = At("images", size_t(t.source));
            if (t.sampler >= 0) {
                texture->wrap_u = WrapMode(m_.samplers[size_t(t.sampler)].wrapS);
                texture->wrap_v = WrapMode(m_.samplers[size_t(t.sampler)].wrapT);
            }
            made = texture;
        }
        textures_[index] = made;
        return made;
    }

    // The unique_ptr moves into doc_.materials. The returned raw pointer stays valid while the
    // material remains there, because moving the unique_ptr does not move the Material.
    Material* AddMaterial(size_t i) {
        const tinygltf::Material& gm = m_.materials[i];
        const std::string place = At("/materials", i);
        auto material = std::make_unique<Material>(handles_);
        material->name = gm.name.empty() ? At("materials", i) : gm.name;
        const auto& pbr = gm.pbrMetallicRoughness;
        material->color.enabled = true;
        // Only the RGB of baseColorFactor is used; its fourth value is not read.
        material->color.color = {pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2]};
        if (pbr.baseColorTexture.index >= 0) {
            material->color.texture = TextureOf(pbr.baseColorTexture.index);
            // Every texture is sampled with the first UV set, which is the only one BuildMesh
            // reads.
            if (pbr.baseColorTexture.texCoord != 0)
                Note(place + ": base colour texture on TEXCOORD_" + std::to_string(pbr.baseColorTexture.texCoord) +
                     " is sampled with TEXCOORD_0");
        }
        const Vec3 emissive{gm.emissiveFactor[0], gm.emissiveFactor[1], gm.emissiveFactor[2]};
        // Luminance is enabled only when some emissive component is above 0, so an emissive
        // texture under a black factor goes unused.
        if (emissive.x > 0 || emissive.y > 0 || emissive.z > 0) {
            material->luminance.enabled = true;
            material->luminance.color = emissive;
            if (gm.emissiveTexture.index >= 0) material->luminance.texture = TextureOf(gm.emissiveTexture.index);
        }
        if (pbr.metallicRoughnessTexture.index >= 0) Note(place + ": metallic-roughness texture ignored");
        if (gm.normalTexture.index >= 0) Note(place + ": normal texture ignored");
        if (gm.occlusionTexture.index >= 0) Note(place + ": occlusion texture ignored");
        // Every alpha mode other than OPAQUE gets a note, and all of them draw opaque.
        if (gm.alphaMode != "OPAQUE") Note(place + ": alpha mode " + gm.alphaMode + " ignored: drawn opaque");
        for (const auto& [name, value] : gm.extensions) Note(place + ": extension " + name + " ignored");
        doc_.materials.push_back(std::move(material));
        return doc_.materials.back().get();
    }

    // One primitive's triangles, mirrored (z negated, winding reversed); null when it has no
    // triangles to draw (with a note).
    std::shared_ptr<const Mesh> BuildMesh(size_t mesh_index, size_t prim_index) {
        const tinygltf::Primitive& prim = m_.meshes[mesh_index].primitives[prim_index];
        const std::string place = At(At(At("/meshes", mesh_index), "primitives"), prim_index);
        // TINYGLTF_MODE_TRIANGLES and −1 are drawn as triangles. Any other mode is noted and gives
        // no mesh, so Node leaves the primitive out.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
            Note(place + ": primitive mode " + std::to_string(prim.mode) + " skipped: only triangles are drawn");
            return nullptr;
        }
        if (!prim.targets.empty()) Note(place + ": morph targets ignored");
        auto position = prim.attributes.find("POSITION");
        if (position == prim.attributes.end()) {
            Note(place + ": a primitive without POSITION skipped");
            return nullptr;
        }
        auto mesh = std::make_shared<Mesh>();
        const std::string attributes = At(place, "attributes");
        // Positions must be a VEC3 of floats. Their count n is the vertex count that every other
        // attribute and every index must respect.
        const auto p = read_.Floats(position->second, 3, {kFloat}, At(attributes, "POSITION"));
        const size_t n = p.size() / 3;
        mesh->positions.reserve(n);
        for (size_t i = 0; i < n; ++i) mesh->positions.push_back(MirrorFloat(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
        // A present attribute must have exactly one element per position; 99 normals for 100
        // positions fails.
        auto attribute = [&](const char* name) -> std::optional<int> {
            auto it = prim.attributes.find(name);
            if (it == prim.attributes.end()) return std::nullopt;
            if (read_.Count(it->second) != n)
                Fail(At(attributes, name),
                     std::to_string(read_.Count(it->second)) + " elements for " + std::to_string(n) + " positions");
            return it->second;
        };
        if (auto normal = attribute("NORMAL")) {
            // Normals are mirrored like positions and are not renormalized here.
            const auto v = read_.Floats(*normal, 3, {kFloat}, At(attributes, "NORMAL"));
            mesh->normals.reserve(n);
            for (size_t i = 0; i < n; ++i) mesh->normals.push_back(MirrorFloat(v[3 * i], v[3 * i + 1], v[3 * i + 2]));
        }
        if (auto uv = attribute("TEXCOORD_0")) {
            // Texture coordinates may also be normalized unsigned bytes or shorts, read into [0,
            // 1]. The mirror does not touch them.
            const auto v = read_.Floats(*uv, 2, {kFloat, kUnsignedByte, kUnsignedShort}, At(attributes, "TEXCOORD_0"));
            mesh->uvs.reserve(n);
            for (size_t i = 0; i < n; ++i) mesh->uvs.push_back({v[2 * i], v[2 * i + 1]});
        }
        std::vector<uint32_t> indices;
        if (prim.indices >= 0) {
            indices = read_.Indices(prim.indices, At(place, "indices"));
            // Every index must name a vertex; with 10 positions, index 10 fails.
            for (size_t i = 0; i < indices.size(); ++i)
                if (indices[i] >= n)
                    Fail(At("/accessors", size_t(prim.indices)), "index " + std::to_string(indices[i]) + " (element " +
                                                                     std::to_string(i) + ") is past the " +
                                                                     std::to_string(n) + " vertices of " + place);
        } else {
            // Without indices, positions are taken in order: 0, 1, 2, and so on.
            indices.resize(n);
            for (size_t i = 0; i < n; ++i) indices[i] = uint32_t(i);
        }
        // Corners must come in whole triangles; 7 corners fail. The error points at the indices or
        // at POSITION, whichever supplied the corners.
        if (indices.size() % 3 != 0)
            Fail(prim.indices >= 0 ? At(place, "indices") : At(attributes, "POSITION"),
                 std::to_string(indices.size()) + " corners do not make whole triangles");
        mesh->triangles.reserve(indices.size() / 3);
        // The second and third corners swap because the mirror reverses handedness; (0, 1, 2) is
        // stored as (0, 2, 1), so each triangle keeps its front side.
        for (size_t i = 0; i + 2 < indices.size(); i += 3)
            mesh->triangles.push_back({indices[i], indices[i + 2], indices[i + 1]});
        return mesh;
    }

    // Cached per (mesh, primitive), null results included, so a glTF mesh used by several nodes is
    // built once and shared.
    std::shared_ptr<const Mesh> MeshOf(size_t mesh, size_t prim) {
        auto key = std::make_pair(mesh, prim);
        auto it = meshes_.find(key);
        if (it != meshes_.end()) return it->second;
        auto built = BuildMesh(mesh, prim);
        meshes_[key] = built;
        return built;
    }

    // The world matrix is composed at creation from the parent's mg, so the parent must already be
    // placed. The object moves into doc_.objects and the raw pointer is returned.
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

    // An index of −1 means the primitive names no material. fallback_ is then used; it is the
    // parent object's material in AppendGltfMeshes and null otherwise.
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
        if (node.skin >= 0) Note(place + ": skin ignored");
        if (!node.weights.empty()) Note(place + ": morph weights ignored");

        int light = -1;
        auto ext = node.extensions.find("KHR_lights_punctual");
        // The light index comes from the node's own KHR_lights_punctual extension; any node
        // without one keeps −1.
        if (ext != node.extensions.end() && ext->second.Has("light")) light = ext->second.Get("light").GetNumberAsInt();
        // An index past the loaded lights is treated as no light.
        if (light >= int(m_.lights.size())) light = -1;

        // Only primitives that produced a mesh are kept here, each paired with its material index.
        std::vector<std::pair<std::shared_ptr<const Mesh>, int>> parts;  // mesh, material
        if (node.mesh >= 0) {
            const auto& prims = m_.meshes[size_t(node.mesh)].primitives;
            for (size_t p = 0; p < prims.size(); ++p)
                if (auto mesh = MeshOf(size_t(node.mesh), p)) parts.emplace_back(mesh, prims[p].material);
        }

        Object* object = nullptr;
        // Priority is camera, then light, then the single mesh itself. Otherwise the node becomes
        // a null holding its parts. A camera or light node with a mesh also gets its parts as
        // children.
        if (!meshes_only_ && node.camera >= 0) {
            object = Camera(node, place, name, parent, trs);
        } else if (!meshes_only_ && light >= 0) {
            object = Light(size_t(light), name, parent, trs);
        } else if (parts.size() == 1) {
            object = Add(kMesh, name, parent, trs);
            object->mesh = parts[0].first;
            object->material = MaterialOf(parts[0].second);
            // Cleared so the loop below adds no child for a lone primitive that the node object
            // already carries.
            parts.clear();
        } else {
            object = Add(kNull, name, parent, trs);
        }
        // A node with both a camera and a light becomes the camera, and its light is noted as
        // ignored.
        if (!meshes_only_ && node.camera >= 0 && light >= 0) Note(place + ": the light of a camera node ignored");
        // Recorded under the node's index, so FirstCamera and Animations reach the node object
        // rather than its parts.
        node_objects_[size_t(index)] = object;
        for (size_t p = 0; p < parts.size(); ++p) {
            // Parts are named name/0, name/1, … with an identity transform, so they sit exactly at
            // the node.
            Object* part = Add(kMesh, name + "/" + std::to_string(p), object, Trs{});
            part->mesh = parts[p].first;
            part->material = MaterialOf(parts[p].second);
        }
        return object;
    }

    Object* Camera(const tinygltf::Node& node, const std::string& place, const std::string& name, Object* parent,
                   const Trs& trs) {
        const tinygltf::Camera& c = m_.cameras[size_t(node.camera)];
        // An orthographic camera fails only here, when a node of the shown scene uses it.
        if (c.type == "orthographic") Fail(At(place, "camera"), "orthographic cameras are not supported");
        Object* camera = Add(kCamera, name, parent, trs);
        double aspect = c.perspective.aspectRatio;
        // Without aspectRatio, the picture's own width over height is used, which is 320 / 240
        // when neither is set.
        if (!(aspect > 0)) {
            const Container& settings = doc_.render_data->data.data;
            aspect = double(settings.GetLong(kSettingWidth, 320)) / double(settings.GetLong(kSettingHeight, 240));
        }
        // 2·tan(yfov/2) is the view's height at distance 1, and multiplying by aspect gives its
        // width. With yfov π/2 and aspect 1.5, the zoom is 2·1·1.5 = 3.
        camera->data.data.SetReal(kCameraZoom, 2.0 * std::tan(c.perspective.yfov / 2.0) * aspect);
        return camera;
    }

    Object* Light(size_t index, const std::string& name, Object* parent, const Trs& trs) {
        const tinygltf::Light& l = m_.lights[index];
        const std::string place = At("/extensions/KHR_lights_punctual/lights", index);
        // Directional lights become distant lights; point and spot lights become point lights.
        const ObjectType type = l.type == "directional" ? kDistantLight : kPointLight;
        if (l.type == "spot") Note(place + ": a spot light is drawn as a point light");
        if (l.range > 0) Note(place + ": range ignored");
        Object* light = Add(type, name, parent, trs);
        if (l.color.size() == 3) light->data.data.SetVector(kLightColor, {l.color[0], l.color[1], l.color[2]});
        // The raw glTF intensity. LoadGltfDocument later divides each point light's intensity by
        // its squared distance from the scene centre.
        light->data.data.SetReal(kLightIntensity, l.intensity);
        // Recorded for Lights, LightObjects and that intensity pass.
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
                    Note(here + ": morph weights ignored");
                    continue;
                }
                // A channel without a target node has nothing to animate.
                if (ch.target_node < 0) continue;
                Object* object = node_objects_[size_t(ch.target_node)];
                if (!object) continue;  // not in the scene shown
                // Matrix nodes take no translation, rotation or scale tracks, so their channels
                // are noted and skipped.
                if (object->trs && object->trs->use_matrix) {
                    Note(here + ": node " + std::to_string(ch.target_node) + " is given by a matrix: not animated");
                    continue;
                }
                // Each channel adds its own track to its object. Two channels sharing a sampler
                // read that sampler's accessors twice.
                object->trs_animation.push_back(Track(anim, size_t(ch.sampler), ch.target_path, At(place, "samplers")));
            }
        }
        if (m_.animations.size() > 1)
            Note("/animations: " + std::to_string(m_.animations.size()) + " animations play at once");
    }

    TrsTrack Track(const tinygltf::Animation& anim, size_t index, const std::string& path,
                   const std::string& samplers) {
        // The checker made sure the index lies within this animation's samplers.
        const tinygltf::AnimationSampler& s = anim.samplers[index];
        const std::string place = At(samplers, index);
        TrsTrack track;
        // "weights" never reaches this point, because Animations skips it, so every path other
        // than translation and rotation is scale.
        track.target = path == "translation" ? TrsTrack::Target::Translation
                       : path == "rotation"  ? TrsTrack::Target::Rotation
                                             : TrsTrack::Target::Scale;
        // A missing interpolation reads as linear; the checker allowed only the three names.
        track.interpolation = s.interpolation == "STEP"          ? TrsTrack::Interpolation::Step
                              : s.interpolation == "CUBICSPLINE" ? TrsTrack::Interpolation::CubicSpline
                                                                 : TrsTrack::Interpolation::Linear;
        track.times = read_.Floats(s.input, 1, {kFloat}, At(place, "input"));
        // Key times may repeat but not decrease: [0, 1, 1, 2] passes, while [0, 2, 1] fails at
        // element 2.
        for (size_t i = 1; i < track.times.size(); ++i)
            if (track.times[i] < track.times[i - 1])
                Fail(At("/accessors", size_t(s.input)), "key times go backwards at element " + std::to_string(i));
        const int w = track.width();
        // Rotation values may be normalized integers, read into [−1, 1] or [0, 1]. Translation and
        // scale values must be floats.
        if (track.target == TrsTrack::Target::Rotation)
            track.values =
                read_.Floats(s.output, w, {kFloat, kByte, kUnsignedByte, kShort, kUnsignedShort}, At(place, "output"));
        else
            track.values = read_.Floats(s.output, w, {kFloat}, At(place, "output"));
        // CUBICSPLINE stores three values per key. Four keys of a VEC3 translation need 4·3·3 = 36
        // numbers, while linear or step needs 12.
        const size_t per_key = track.interpolation == TrsTrack::Interpolation::CubicSpline ? 3 : 1;
        if (track.values.size() != track.times.size() * per_key * size_t(w))
            Fail(At(place, "output"), std::to_string(track.values.size() / size_t(w)) + " values for " +
                                          std::to_string(track.times.size()) + " key times");
        // Stepping by width covers every value, tangents included, and applies the node mirror.
        // Translation z flips, and rotation x and y flip as in MirrorRotation. Scale is untouched,
        // and rotations are not renormalized here.
        for (size_t i = 0; i < track.values.size(); i += size_t(w)) {
            double* v = &track.values[i];
            if (track.target == TrsTrack::Target::Translation) v[2] = -v[2];
            if (track.target == TrsTrack::Target::Rotation) {
                v[0] = -v[0];
                v[1] = -v[1];
            }
        }
        // times is never empty: Floats returns count elements, and CheckAccessors required every
        // count to be at least 1.
        animation_end_ = std::max(animation_end_, track.times.back());
        return track;
    }

    HandleRegistry& handles_;
    Document& doc_;
    const tinygltf::Model& m_;
    // Refers to Parsed::images, indexed by glTF image.
    const std::vector<std::shared_ptr<const Image>>& images_;
    // Reads accessors from the same model, with their ranges checked again.
    Accessors read_;
    bool with_materials_;
    bool meshes_only_ = false;
    // Document material for each glTF material, or null when materials are off.
    std::vector<Material*> material_of_;
    // Used for primitives that name no material.
    Material* fallback_ = nullptr;
    // Cache behind TextureOf, keyed by texture index.
    std::map<int, std::shared_ptr<const Texture>> textures_;
    // Cache behind MeshOf, keyed by (mesh, primitive).
    std::map<std::pair<size_t, size_t>, std::shared_ptr<const Mesh>> meshes_;
    std::vector<Object*> node_objects_;
    // Every light object made, in creation order.
    std::vector<Object*> lights_;
    double animation_end_ = 0.0;
    // Put before every note. It is empty for the document's own file.
    std::string note_prefix_;
};

// Axis-aligned box of world points. lo and hi start at ±1e300, so the first point sets both, and
// empty stays true until a finite point is added.
struct Bounds {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty = true;
    void Add(const Vec3& p) {
        // Points with a non-finite coordinate are skipped and leave the box unchanged.
        if (!IsFinite(p)) return;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        empty = false;
    }
};

// Only mesh vertices widen the box; lights, cameras and nulls do not. Each vertex is placed by its
// object's current mg.
Bounds SceneBounds(const Document& doc) {
    Bounds b;
    for (const auto& o : doc.objects)
        if (o->mesh)
            for (const Float3& p : o->mesh->positions) b.Add(TransformPoint(o->mg, ToVector(p)));
    return b;
}

}  // namespace

// The extension is compared case-insensitively, so "Scene.GLB" counts.
bool IsGltfPath(const std::string& path) {
    const std::string ext = Lower(std::filesystem::path(path).extension().string());
    return ext == ".gltf" || ext == ".glb";
}

// Binary glTF begins with the four bytes "glTF". Parse reads anything else as JSON text.
bool IsGlbData(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, "glTF") == 0; }

// Parses, builds the objects, then fits the frame range, lights and camera to the result. Parse
// and build faults propagate to the caller as json faults.
std::unique_ptr<Document> LoadGltfDocument(HandleRegistry& handles, const std::string& bytes, const std::string& path,
                                           const LoadOptions& options) {
    Parsed parsed = Parse(bytes, path);
    auto doc = std::make_unique<Document>(handles);
    doc->path = path;
    Container& settings = doc->render_data->data.data;
    // Materials are built only when the filter asks for them.
    Builder builder(handles, *doc, parsed, (options.filter & kLoadMaterials) != 0);
    // The picture takes the scene camera's aspect ratio, before any zoom is worked out from it.
    const tinygltf::Camera* camera = builder.SceneCamera();
    // The height follows from a width of 320: aspect 16/9 gives round(180) = 180, clamped to 1 to
    // 16384. Without a perspective scene camera that has aspectRatio, the height setting is left
    // alone.
    if (camera && camera->type == "perspective" && camera->perspective.aspectRatio > 0) {
        const double height = std::round(320.0 / camera->perspective.aspectRatio);
        settings.SetLong(kSettingHeight, int32_t(std::clamp(height, 1.0, 16384.0)));
    }
    // Order matters: Materials must precede Nodes, and Nodes runs only when objects are requested.
    builder.ExtensionNotes();
    builder.Materials();
    if (options.filter & kLoadObjects) builder.Nodes(nullptr, false);

    // The frame range covers the longest animation, at 30 frames a second.
    const double end_frame = std::ceil(builder.AnimationEnd() * doc->fps);
    // With the last key at 2.5 s and fps 30, the end frame is ceil(75) = 75; without animation it
    // is frame 0.
    settings.SetTime(kSettingFrameTo, Time{end_frame, doc->fps});

    // Evaluates the document so every mg reflects its current time before the bounds are taken.
    doc->ExecutePasses();
    const Bounds bounds = SceneBounds(*doc);
    const Vec3 centre = bounds.empty ? Vec3{0, 0, 0} : (bounds.lo + bounds.hi) * 0.5;
    // The radius is half the box diagonal, so a box from (0, 0, 0) to (2, 2, 1) has diagonal 3 and
    // radius 1.5. An empty scene gives radius 1 around the origin, and a single point gives 1e-6.
    const double radius = bounds.empty ? 1.0 : std::max(Length(bounds.hi - bounds.lo) * 0.5, 1e-6);

    // Point lights have no fall-off here: each gets the illuminance it gives the scene's centre.
    for (Object* light : builder.LightObjects()) {
        // Distant lights keep their intensity.
        if (light->object_type() != kPointLight) continue;
        // The distance is at least 1, so a light at the centre keeps its intensity rather than
        // dividing by zero. Intensity 100 at distance 5 becomes 100 / 25 = 4.
        const double d = std::max(Length(light->mg.off - centre), 1.0);
        light->data.data.SetReal(kLightIntensity, light->data.data.GetReal(kLightIntensity, 1.0) / (d * d));
    }
    // Without lights, colours show as they are.
    if (builder.Lights() == 0) settings.SetVector(kSettingAmbient, {1, 1, 1});

    // A scene camera is used when one exists. The editor camera is moved only when there is none
    // and the scene has finite vertices.
    if (Object* camera = builder.FirstCamera()) {
        doc->render_view->scene_camera = camera;
    } else if (!bounds.empty) {
        // The editor camera looks along +z at the scene's bounds, which fill the picture's height.
        const double half = 0.5 * 240.0 / 320.0;  // tan of half the vertical view at zoom 1
        // The bounding sphere fills the height when it is seen under a half-angle α with tan α =
        // half. sin α = r / d then gives d = r·√(1 + 1/half²), which is about 2.85·r for half =
        // 0.375.
        const double distance = radius * std::sqrt(1.0 + 1.0 / (half * half));
        Object& editor = *doc->render_view->editor_camera;
        // The camera sits on the −z side of the centre, looking along +z, and keeps its rotation.
        editor.position = centre - Vec3{0, 0, distance};
        // The world matrix is rebuilt from the new position and the existing rotation.
        editor.mg = MakeMatrix(editor.position, editor.rotation);
    }
    return doc;
}

// Adds one file's meshes under `parent` in an existing document. On a json fault or out of memory,
// it removes every object, material and note it added and returns false with the message.
bool AppendGltfMeshes(HandleRegistry& handles, Document& doc, Object& parent, const std::string& path,
                      bool with_materials, std::string* error) {
    // Sizes before anything is added, kept so a failure can cut each vector back to them.
    const size_t objects = doc.objects.size(), materials = doc.materials.size(), notes = doc.notes.size();
    try {
        std::string bytes, why;
        // Reads the file with the same byte limit that tinygltf's file callback uses.
        if (!core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) Fail("", why);
        Parsed parsed = Parse(bytes, path);
        Builder builder(handles, doc, parsed, with_materials);
        // Notes name the file, because they land among another document's notes.
        builder.SetNotePrefix(path + ": ");
        builder.ExtensionNotes();
        // Primitives without a material take the parent object's material.
        builder.SetFallback(parent.material);
        builder.Materials();
        // meshes_only means cameras and lights become nulls or meshes. Only the objects are
        // placed; frames, lights and camera are not refitted here.
        builder.Nodes(&parent, true);
        return true;
    } catch (const json::Fault& fault) {
        // The message is "pointer: what", or just "what" when the fault has no pointer.
        if (error) *error = fault.place.empty() ? fault.what : fault.place + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
    }
    // Each vector only grew during this call, so resizing to the recorded sizes removes exactly
    // what this call appended.
    doc.objects.resize(objects);
    doc.materials.resize(materials);
    doc.notes.resize(notes);
    return false;
}

}  // namespace rh::scene
