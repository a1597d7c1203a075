/*
 * Checks a glTF file's JSON before tinygltf parses it, and hands back a trimmed copy of that JSON
 * with each buffer's URI and length. ParseGltfJson drops what nothing reads. Checker::Run then
 * walks the tree in a fixed order, and each later step reads what an earlier one stored.
 * CheckBuffers fills the buffer and view lengths and strides that CheckAccessors measures against.
 * CheckLights sets the light count that CheckNodes and CheckModelSize use, and CheckNodes leaves
 * the parents that CheckScenes needs. Each fault goes to Fail with the JSON path of the member at
 * fault, and the code after each Fail assumes the check passed.
 */
#include "scene/gltf/check.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include "core/files.h"
#include "core/json_reader.h"
#include "scene/gltf/format.h"
#include "scene/gltf/tinygltf.h"
#include "scene/limits.h"

namespace rh::scene::gltf {

namespace {

using json::At;
using json::Fail;
using json::Json;

// Only the camera check uses this, as the bound that yfov must stay under.
constexpr double kPi = 3.14159265358979323846;
// The deepest nesting CheckTree lets through, with the root at depth 0.
constexpr size_t kMaxDepth = 200;

// ---- The JSON ------------------------------------------------------------------------------

// The file's JSON without what nothing here reads: every "extras" member is left out, and an
// extension the host does not read keeps its name (for a note) with an empty payload, so that
// neither takes memory in this parse or in tinygltf's (which turns each value of them into a
// tree of its own). What is kept is bounded by kMaxGltfJsonValues.
Json ParseGltfJson(const std::string& text) {
    // The filter is asked about each member as it is parsed, so what it drops never takes memory
    // in this tree.
    json::ParseFilter filter;
    // `outer` is the key of the enclosing member. For example,
    // {"extensions":{"KHR_texture_x":{...}}} keeps "KHR_texture_x" as a name with an empty
    // payload, so the build can still note it. "extras" is dropped at any depth.
    filter.keep = [](const std::string* outer, const std::string& key) {
        if (key == "extras") return json::ParseFilter::Keep::Nothing;
        if (outer && *outer == "extensions" && key != "KHR_lights_punctual") return json::ParseFilter::Keep::Shell;
        return json::ParseFilter::Keep::All;
    };
    // Parsing fails once more than this many values are kept. Dropped members do not count toward
    // the bound.
    filter.max_values = kMaxGltfJsonValues;
    return json::Parse(text, filter);
}

// ---- URIs ----------------------------------------------------------------------------------

// Why a data URI does not decode as tinygltf decodes it, or "": base64 data of a media type it
// takes, and for a buffer exactly `byte_length` bytes.
std::string DataUriFault(const std::string& uri, std::optional<uint64_t> byte_length) {
    // The media types this code accepts before the comma; the header's "text/plain" is matched
    // exactly, as are the others.
    static const char* const kTypes[] = {"application/octet-stream",
                                         "application/gltf-buffer",
                                         "image/png",
                                         "image/jpeg",
                                         "image/bmp",
                                         "image/gif",
                                         "text/plain"};
    // Echoes a piece of the URI in a fault. It keeps the first 40 characters and marks a cut with
    // "...", so a huge data URI never floods the message.
    auto quoted = [](const std::string& s) { return "\"" + (s.size() > 40 ? s.substr(0, 40) + "..." : s) + "\""; };
    const size_t comma = uri.find(',');
    if (comma == std::string::npos) return "no comma ends its header";
    // The header lies between the five characters of "data:" and the comma. For example,
    // "data:image/png;base64,AAAA" gives "image/png;base64".
    const std::string header = uri.substr(5, comma - 5);
    const std::string suffix = ";base64";
    // The header must end with ";base64" exactly. Parameters such as a charset may only come
    // before it, as part of the media type.
    if (header.size() < suffix.size() || header.compare(header.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "only base64 data is read, not " + quoted(header);
    const std::string type = header.substr(0, header.size() - suffix.size());
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; }))
        return "its media type " + quoted(type) + " is not read";
    // `n` is the number of data characters after the comma.
    const size_t n = uri.size() - comma - 1;
    size_t padding = 0;
    // Each character must be a letter, a digit, '+' or '/'. An '=' counts as padding only in the
    // last two places, and nothing may follow padding. The position in a fault is counted from the
    // first data character.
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
    // Reached only when every character passed, so an empty payload is told apart from a malformed
    // one.
    if (n == 0) return "it holds no data";
    // One leftover character cannot hold a whole byte, and padding is only allowed when it fills
    // the length to a multiple of 4. For example, "QUI" with no padding passes, "QUI=" passes, and
    // "QU=" fails.
    if ((n - padding) % 4 == 1 || (padding > 0 && n % 4 != 0)) return "its base64 data is cut short";
    // Every 4 characters give 3 bytes, and a tail of 2 or 3 characters gives 1 or 2 more. For
    // example, "QUI=" gives n − padding = 3, so 0·3 + (3 − 1) = 2 bytes.
    const uint64_t bytes = uint64_t(n - padding) / 4 * 3 + ((n - padding) % 4 == 0 ? 0 : (n - padding) % 4 - 1);
    // Only buffers pass a length. Images pass none, so their byte count is not compared.
    if (byte_length && bytes != *byte_length)
        return "it holds " + std::to_string(bytes) + " bytes, byteLength says " + std::to_string(*byte_length);
    return "";
}

// Whether the file a URI names lies in `folder` or below: named relatively, without "..",
// and not leading out through a symbolic link.
bool UriStaysInFolder(const std::string& uri, const std::string& folder) {
    // The check runs on the percent-decoded name, since the decoded name is the one that leads to
    // a file.
    const std::string name = PercentDecode(uri);
    if (name.empty()) return true;  // names nothing: refused as missing
    // An embedded NUL would cut the name short at the file system. A leading slash or backslash
    // makes the path absolute.
    if (name.find('\0') != std::string::npos || name[0] == '/' || name[0] == '\\') return false;
    const size_t colon = name.find(':');
    // A colon before the first separator marks a scheme or a drive. With no separator at all,
    // find_first_of gives npos, so any colon is refused.
    if (colon != std::string::npos && colon < name.find_first_of("/\\")) return false;  // "C:", "file:"
    // Splits on both separators and refuses a segment that is exactly "..". For example, "a/../b"
    // fails, but "..a/b" passes this loop.
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The last step resolves symbolic links on disk. With no folder, the name is checked as it
    // stands.
    return core::IsInsideFolder(folder, folder.empty() ? name : folder + "/" + name);
}

// ---- The structure ------------------------------------------------------------------------

class Checker {
public:
    // Both references are held, not copied, so the JSON and the surroundings must outlive the
    // checker.
    Checker(const Json& root, const Surroundings& around) : root_(root), around_(around) {}

    // The order of the checks below matters: each one may index vectors that an earlier check
    // filled, as the overview describes.
    void Run() {
        // The root must be an object before any member lookup on it.
        json::Expect(root_, Json::value_t::object, "a JSON object", "");
        // Depth and extension shapes are checked first, so no later step meets a badly nested
        // tree.
        CheckTree(root_);
        const Json& asset = json::Require(root_, "", "asset");
        json::Expect(asset, Json::value_t::object, "an object", "/asset");
        const std::string version = json::Text(json::Require(asset, "/asset", "version"), "/asset/version");
        // Any version starting with "2." passes, such as "2.0" or "2.1". Everything else fails.
        if (version.rfind("2.", 0) != 0) Fail("/asset/version", "glTF " + version + " is not supported, only 2.x");
        // KHR_lights_punctual is the only extension that may be listed as required. A file that
        // requires anything else fails, because the host could not show it correctly.
        if (root_.contains("extensionsRequired")) {
            const Json& required = Array(root_, "", "extensionsRequired");
            for (size_t i = 0; i < required.size(); ++i) {
                std::string name = json::Text(required[i], At("/extensionsRequired", i));
                if (name != "KHR_lights_punctual")
                    Fail(At("/extensionsRequired", i), "the required extension " + name + " is not supported");
            }
        }
        // Buffers come before accessors, lights before nodes, and nodes before scenes, because
        // each later check reads what the earlier one stored.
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

    // Valid only after Run has passed, for `i` below the number of buffers. It lines up index for
    // index with BufferUris.
    uint64_t BufferLength(size_t i) const { return buffer_lengths_[i]; }
    // Each buffer's URI, "" when it has none.
    const std::vector<std::string>& BufferUris() const { return buffer_uris_; }

private:
    // Gives 0 when the array is missing or is not an array. For example, a "skins" that is not an
    // array makes every node's "skin" index out of range.
    size_t Count(const char* key) const {
        auto it = root_.find(key);
        return it != root_.end() && it->is_array() ? it->size() : 0;
    }

    // The member must be present, and it must be an array.
    static const Json& Array(const Json& object, const std::string& place, const char* key) {
        return json::Expect(json::Require(object, place, key), Json::value_t::array, "an array", At(place, key));
    }

    // The elements of a top-level array, each an object.
    template <typename F>
    void Each(const char* key, F&& f) {
        // A missing top-level array is allowed and means the file has none.
        if (!root_.contains(key)) return;
        const Json& list = Array(root_, "", key);
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = At(std::string("/") + key, i);
            const Json& element = json::Expect(list[i], Json::value_t::object, "an object", place);
            // A name, when present, must be text, even though nothing else checks it.
            if (element.contains("name")) json::Text(element["name"], At(place, "name"));
            f(element, place, i);
        }
    }

    // tinygltf reads extensions recursively: deep nesting would exhaust its stack. Every
    // "extensions" member is an object of objects. (Numbers that are not finite never get
    // this far: the JSON parse refuses them.)
    static void CheckTree(const Json& root) {
        // The walk keeps its own stack instead of recursing, so the deep nesting it refuses cannot
        // exhaust the stack here either.
        std::vector<std::tuple<const Json*, size_t, std::string>> stack{{&root, 0, ""}};
        while (!stack.empty()) {
            auto [j, depth, place] = std::move(stack.back());
            stack.pop_back();
            // Depth grows by one per container. For example, {"a":[{}]} puts the innermost object
            // at depth 2.
            if (depth > kMaxDepth) Fail(place, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
            if (j->is_array()) {
                for (size_t i = 0; i < j->size(); ++i)
                    if ((*j)[i].is_structured()) stack.emplace_back(&(*j)[i], depth + 1, At(place, i));
            } else if (j->is_object()) {
                for (auto it = j->begin(); it != j->end(); ++it) {
                    const std::string here = At(place, it.key());
                    // An "extensions" member at any depth must be an object whose members are
                    // objects, which is the shape tinygltf expects to walk.
                    if (it.key() == "extensions") {
                        json::Expect(it.value(), Json::value_t::object, "an object", here);
                        for (auto e = it.value().begin(); e != it.value().end(); ++e)
                            json::Expect(e.value(), Json::value_t::object, "an object", At(here, e.key()));
                    }
                    // Only arrays and objects are pushed, because scalars cannot nest deeper.
                    if (it.value().is_structured()) stack.emplace_back(&it.value(), depth + 1, here);
                }
            }
        }
    }

    // Refuses fractions such as 1.0 and negative values. The default limit of 2^53 keeps later
    // sums and products of counts and offsets within 64 bits.
    static uint64_t Unsigned(const Json& j, const std::string& place, uint64_t hi = uint64_t(1) << 53) {
        // A signed integer is stored unsigned only when the parser stored it signed, so the sign
        // is checked before get<uint64_t>().
        if (!j.is_number_integer() || (!j.is_number_unsigned() && j.get<int64_t>() < 0))
            Fail(place, "expected a whole number not below 0" + (j.is_number() ? std::string() : json::Found(j)));
        const uint64_t v = j.get<uint64_t>();
        if (v > hi) Fail(place, "must not be greater than " + std::to_string(hi));
        return v;
    }

    // An optional index member into a top-level array `of` with `count` elements.
    static std::optional<size_t> Index(const Json& object, const std::string& place, const char* key, size_t count,
                                       const char* of) {
        // A missing member is allowed and gives nullopt. Callers that need the member check for it
        // first.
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

    // A missing member is allowed. When present, it must hold exactly `n` numbers, each passing
    // the `sign` rule.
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
        // Callers check that "uri" is present before calling this.
        const std::string here = At(place, "uri");
        const std::string uri = json::Text(object["uri"], here);
        // A data URI is decoded in place. Any other URI names a file relative to the glTF file's
        // folder.
        if (IsDataUri(uri)) {
            const std::string fault = DataUriFault(uri, byte_length);
            if (!fault.empty()) Fail(here, "a data URI that does not decode: " + fault);
        } else if (!UriStaysInFolder(uri, around_.folder)) {
            Fail(here, "outside the file's folder");
        }
    }

    // Fills buffer_lengths_ and buffer_uris_ with one entry per buffer, and view_lengths_ and
    // view_strides_ with one entry per buffer view.
    void CheckBuffers() {
        Each("buffers", [&](const Json& b, const std::string& place, size_t i) {
            // The length is stored before it is checked, so the buffer's index and its entry stay
            // in step.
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
                // An empty URI keeps buffer_uris_ aligned with buffer_lengths_ for the
                // chunk-backed buffer.
                buffer_uris_.emplace_back();
            }
        });
        Each("bufferViews", [&](const Json& v, const std::string& place, size_t) {
            if (!v.contains("buffer")) Fail(place, "missing key \"buffer\"");
            // Dereferencing is sound here: the key was checked two lines up, and Index returns a
            // value whenever the key is present.
            const size_t buffer = *Index(v, place, "buffer", Count("buffers"), "buffers");
            const uint64_t offset = v.contains("byteOffset") ? Unsigned(v["byteOffset"], At(place, "byteOffset")) : 0;
            const uint64_t length = Unsigned(json::Require(v, place, "byteLength"), At(place, "byteLength"));
            if (length == 0) Fail(At(place, "byteLength"), "must be at least 1");
            // Both values are at most 2^53, so their sum cannot overflow.
            if (offset + length > buffer_lengths_[buffer])
                Fail(place, "bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                                " lie past the end of buffer " + std::to_string(buffer) + " (" +
                                std::to_string(buffer_lengths_[buffer]) + " bytes)");
            uint64_t stride = 0;
            // A stride of 0 means the view was given none. Accessors then treat their elements as
            // tightly packed.
            if (v.contains("byteStride")) stride = Unsigned(v["byteStride"], At(place, "byteStride"), 252);
            if (v.contains("byteStride") && stride < 4) Fail(At(place, "byteStride"), "must be from 4 to 252");
            // Indexed by buffer-view number in CheckAccessors.
            view_lengths_.push_back(length);
            view_strides_.push_back(stride);
        });
    }

    // `unstored` adds up the zero-filled bytes across all accessors that have no buffer view, not
    // per accessor.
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
            // Sparse accessors fail outright, whatever their contents.
            if (a.contains("sparse")) Fail(At(place, "sparse"), "sparse accessors are not supported");
            const uint64_t offset = a.contains("byteOffset") ? Unsigned(a["byteOffset"], At(place, "byteOffset")) : 0;
            // The bytes of one element. For example, a FLOAT (4 bytes) VEC3 gives 4 × 3 = 12.
            const uint64_t element = uint64_t(ComponentSize(component)) * uint64_t(ComponentCount(type));
            auto view = Index(a, place, "bufferView", Count("bufferViews"), "buffer views");
            // An accessor without a buffer view stands for zeros. The zeros still take memory once
            // read, so they count toward kMaxUnstoredBytes.
            if (!view) {
                unstored += count * element;  // at most 2^53 * 64: no overflow
                if (unstored > kMaxUnstoredBytes)
                    Fail(At(place, "count"), std::to_string(count) +
                                                 " elements without a buffer view: the zeros a file leaves unstored "
                                                 "may stand for " +
                                                 core::SizeText(kMaxUnstoredBytes) + " at most");
                return;
            }
            // A view without a stride packs elements back to back, so the stride is the element
            // size.
            const uint64_t stride = view_strides_[*view] ? view_strides_[*view] : element;
            if (stride < element)
                Fail(place, "its elements of " + std::to_string(element) + " bytes do not fit the stride of " +
                                std::to_string(stride) + " bytes of buffer view " + std::to_string(*view));
            // offset + (count - 1) * stride + element <= length, without overflow.
            const uint64_t length = view_lengths_[*view];
            // Written so that no subtraction underflows. For example, with length 100, offset 4,
            // element 12 and stride 16, count 6 passes because 5 ≤ (100 − 4 − 12)/16 = 5, and its
            // last element ends at 96. Count 7 fails.
            if (offset > length || element > length - offset || (count - 1) > (length - offset - element) / stride)
                Fail(place, std::to_string(count) + " elements from byte " + std::to_string(offset) +
                                " lie past the end of buffer view " + std::to_string(*view) + " (" +
                                std::to_string(length) + " bytes)");
        });
    }

    // Images are checked first because textures index into them, and samplers come before the
    // textures that name them.
    void CheckImagesAndTextures() {
        Each("images", [&](const Json& im, const std::string& place, size_t) {
            const bool has_uri = im.contains("uri");
            if (has_uri) CheckUri(im, place, std::nullopt);
            auto view = Index(im, place, "bufferView", Count("bufferViews"), "buffer views");
            // An image needs exactly one source. A URI together with a buffer view fails, and so
            // does neither.
            if (has_uri == bool(view)) Fail(place, "an image needs either \"uri\" or \"bufferView\"");
            if (im.contains("mimeType")) json::Text(im["mimeType"], At(place, "mimeType"));
        });
        Each("samplers", [&](const Json& s, const std::string& place, size_t) {
            for (const char* key : {"wrapS", "wrapT"}) {
                if (!s.contains(key)) continue;
                const uint64_t wrap = Unsigned(s[key], At(place, key));
                // The three wrap values that glTF defines. Anything else fails.
                if (wrap != 33071 && wrap != 33648 && wrap != 10497)
                    Fail(At(place, key), "unknown wrap mode " + std::to_string(wrap));
            }
        });
        Each("textures", [&](const Json& t, const std::string& place, size_t) {
            Index(t, place, "source", Count("images"), "images");
            Index(t, place, "sampler", Count("samplers"), "samplers");
        });
    }

    // A texture reference needs an "index" into the textures. "texCoord" only has to be a whole
    // number, because which texture coordinate sets exist is not checked.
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
        // Factors that are negative or not finite fail, because the JSON scene format could not
        // hold them.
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

    // Checks every primitive's references. Attribute values of any name must index accessors, and
    // a mode must be 0 to 6.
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

    // A perspective camera needs a yfov strictly between 0 and pi and a positive znear. An
    // orthographic camera passes without further checks.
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

    // Only the root extension is read here. When it is missing, light_count_ stays 0, and any node
    // that names a light then fails as out of range.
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
            // Only the three light types below pass, and a spot light must carry its "spot"
            // object.
            if (type != "point" && type != "directional" && type != "spot")
                Fail(At(here, "type"), "unknown light type \"" + type + "\"");
            if (type == "spot")
                json::Expect(json::Require(l, here, "spot"), Json::value_t::object, "an object", At(here, "spot"));
            Numbers(l, here, "color", 3, json::Sign::NonNegative);
            if (l.contains("intensity")) json::Number(l["intensity"], At(here, "intensity"), json::Sign::NonNegative);
        }
    }

    // Each node may have at most one parent, and no node may be its own ancestor. parents_ keeps
    // each node's parent for CheckScenes.
    void CheckNodes() {
        const size_t n = Count("nodes");
        // SIZE_MAX marks a node that no other node lists as a child so far.
        std::vector<size_t> parent(n, SIZE_MAX);
        Each("nodes", [&](const Json& node, const std::string& place, size_t i) {
            Index(node, place, "mesh", Count("meshes"), "meshes");
            Index(node, place, "camera", Count("cameras"), "cameras");
            Index(node, place, "skin", Count("skins"), "skins");
            Numbers(node, place, "translation", 3);
            Numbers(node, place, "rotation", 4);
            Numbers(node, place, "scale", 3);
            Numbers(node, place, "matrix", 16);
            // Numbers has already checked that "rotation" holds four numbers, so q[k] is in range.
            if (node.contains("rotation")) {
                const Json& q = node["rotation"];
                double len = 0;
                // The squared length is summed in doubles. Components as large as 1e200 overflow
                // to infinity and fail along with zero.
                for (size_t k = 0; k < 4; ++k) len += q[k].get<double>() * q[k].get<double>();
                if (!(len > 0.0) || !std::isfinite(len)) Fail(At(place, "rotation"), "not a rotation: zero length");
            }
            if (node.contains("extensions") && node["extensions"].is_object() &&
                node["extensions"].contains("KHR_lights_punctual")) {
                const std::string here = At(At(place, "extensions"), "KHR_lights_punctual");
                const Json& ref =
                    json::Expect(node["extensions"]["KHR_lights_punctual"], Json::value_t::object, "an object", here);
                if (!ref.contains("light")) Fail(here, "missing key \"light\"");
                // Indexes the lights CheckLights counted, so the lights must be checked before the
                // nodes.
                Index(ref, here, "light", light_count_, "lights");
            }
            if (!node.contains("children")) return;
            const Json& children = Array(node, place, "children");
            for (size_t k = 0; k < children.size(); ++k) {
                const std::string here = At(At(place, "children"), k);
                // A self-reference fails at once. A second parent fails where it appears, so every
                // node ends up with at most one parent.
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
        // Builds each node's child lists from the parent table, then marks what the parentless
        // nodes lead to.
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
        // An unreached node always has a parent, because every parentless node was pushed. For
        // example, if nodes 1 and 2 list each other as children, neither is reached, and the fault
        // names node 2's entry for node 1.
        for (size_t i = 0; i < n; ++i) {
            if (reached[i]) continue;
            const Json& siblings = root_["nodes"][parent[i]]["children"];
            size_t k = 0;
            while (k < siblings.size() && siblings[k].get<uint64_t>() != i) ++k;
            Fail(At(At(At("/nodes", parent[i]), "children"), k),
                 "node " + std::to_string(i) + " is its own ancestor: the nodes form a cycle");
        }
        // CheckScenes reads this to tell roots from children.
        parents_ = std::move(parent);
    }

    // A scene lists each of its roots once: a root listed again would be built again, with
    // everything under it.
    void CheckScenes() {
        // listed_in holds the last scene that listed each node, and listed_at its position there.
        // A node listed in different scenes is allowed.
        std::vector<size_t> listed_in(parents_.size(), SIZE_MAX), listed_at(parents_.size(), 0);
        Each("scenes", [&](const Json& s, const std::string& place, size_t scene) {
            if (!s.contains("nodes")) return;
            const Json& nodes = Array(s, place, "nodes");
            for (size_t k = 0; k < nodes.size(); ++k) {
                const std::string here = At(At(place, "nodes"), k);
                const size_t node = IndexValue(nodes[k], here, parents_.size(), "nodes");
                // A scene may list only roots. Listing a child would build it twice: once under
                // its parent and once on its own.
                if (parents_[node] != SIZE_MAX)
                    Fail(here, "node " + std::to_string(node) + " is not a root: node " +
                                   std::to_string(parents_[node]) + " is its parent");
                // Because scenes are visited in order, listed_in equal to the current scene means
                // this scene has already listed the node.
                if (listed_in[node] == scene)
                    Fail(here, "node " + std::to_string(node) + " is listed a second time (first at " +
                                   At(At(place, "nodes"), listed_at[node]) + ")");
                listed_in[node] = scene;
                listed_at[node] = k;
            }
        });
        // The default scene, when given, must index the scenes.
        if (root_.contains("scene")) IndexValue(root_["scene"], "/scene", Count("scenes"), "scenes");
    }

    // Every animation needs both arrays. A channel's sampler indexes its own animation's samplers,
    // not a global list.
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
                // The target node may be left out. A path of "weights" passes this check, although
                // the build may still ignore it.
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
        // Adds up the sizes of one inner array across every element. For example, meshes whose
        // primitives arrays hold 2 and 3 entries give 5.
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
        // The parts run in order, so a fault names the first part at which the running total
        // passes the limit.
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
            // Totals are at most 2^53 times a structure size per part, so they stay well within 64
            // bits.
            total += bytes * kWidthScale;
            if (total > kMaxGltfModelBytes)
                Fail(place, "the file's elements up to here would take tinygltf more than " +
                                core::SizeText(kMaxGltfModelBytes));
        }
    }

    // Counted as a 64-bit build holds them, so that a file is refused alike on every build: a
    // 32-bit build's structures take about half as much, but its host beside them no less.
    static constexpr uint64_t kWidthScale = sizeof(void*) < 8 ? 2 : 1;
    // A primitive, with a few attributes in its map.
    static constexpr uint64_t kPrimitiveBytes = sizeof(tinygltf::Primitive) + 4 * 64;

    const Json& root_;
    const Surroundings& around_;
    std::vector<uint64_t> buffer_lengths_, view_lengths_, view_strides_;
    std::vector<std::string> buffer_uris_;
    std::vector<size_t> parents_;
    size_t light_count_ = 0;
};

}  // namespace

// The filtered tree, not the original text, is dumped back to text. tinygltf therefore parses JSON
// without extras or unread extension payloads. The URIs and lengths come out one per buffer, in
// the same order.
CheckedJson CheckJson(const std::string& text, const Surroundings& around) {
    const Json root = ParseGltfJson(text);
    Checker checker(root, around);
    checker.Run();
    CheckedJson checked;
    checked.buffer_uris = checker.BufferUris();
    for (size_t i = 0; i < checked.buffer_uris.size(); ++i) checked.buffer_lengths.push_back(checker.BufferLength(i));
    checked.text = root.dump();
    return checked;
}

}  // namespace rh::scene::gltf
