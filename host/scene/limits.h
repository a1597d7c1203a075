// What one scene file may make the host read and hold. Scene files and the files they name may
// come from anyone: a few kilobytes must not become gigabytes. Every bound is here, generous
// for real assets and refused with one line naming the limit and the place
// ("/nodes/12: more than 1000000 objects"); docs/scene-format.md lists them.
#pragma once

#include <cstdint>
#include <string>

namespace rh::scene {

// ---- Files ---------------------------------------------------------------------------------

// JSON scene files larger than this are refused unread.
constexpr uint64_t kMaxSceneFileBytes = uint64_t(64) << 20;
// glTF files (and the buffers and pictures they name) larger than this are refused unread.
constexpr uint64_t kMaxGltfFileBytes = uint64_t(256) << 20;

// ---- A document ----------------------------------------------------------------------------

// Objects: a million. An object costs about a kilobyte with its transform and parameters, so a
// document of a million is a gigabyte; real scenes hold thousands to a hundred thousand.
constexpr uint64_t kMaxObjects = 1000000;
// Triangles held, each mesh counted once however many objects show it: thirty million. A mesh
// holds 12 bytes a triangle and up to 40 a vertex; the largest scanned or sculpted assets hold
// ten to twenty million. (A render places every object's triangles: instancing a mesh many
// times costs the renderer, not the document.)
constexpr uint64_t kMaxTriangles = 30000000;
// Decoded texels, each picture counted once however many textures show it: 2^28, a gigabyte of
// RGBA texels, four pictures of the largest size a picture may have (kMaxImageTexels).
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
// Animation keys held, each track counted once however many channels play it: twenty million,
// ten minutes at 120 keys a second on a thousand channels, a key taking at most 104 bytes (a
// cubic-spline rotation).
constexpr uint64_t kMaxAnimationKeys = 20000000;

// ---- glTF files ----------------------------------------------------------------------------

// Accessors without a buffer view hold zeros the file does not store: all of them together
// may stand for at most 4 MiB (counted as if stored). Without sparse accessors, which the host
// does not read, zeros have no use beyond placeholders.
constexpr uint64_t kMaxUnstoredBytes = uint64_t(4) << 20;
// What tinygltf holds for a file's JSON, counted at the size of its structures before it
// parses: 512 MiB, a million nodes (456 bytes each) or 250 000 materials (2 kB each), whose
// JSON may be as short as "{}".
constexpr uint64_t kMaxGltfModelBytes = uint64_t(512) << 20;
// Values in a glTF file's JSON, after what nothing reads is dropped (every `extras`, the
// payloads of extensions the host does not read): eight million, some 500 000 fully described
// nodes. Each value costs tens of bytes in each of the two parses (ours and tinygltf's).
constexpr uint64_t kMaxGltfJsonValues = 8000000;

// Counts what a load has put into one document against the limits above, and refuses with a
// json::Fault ("<place>: more than 1000000 objects") the first addition that would pass one.
// Loaders count before they allocate wherever the count is known in advance.
class DocumentBudget {
public:
    void AddObjects(uint64_t n, const std::string& place) { Add(objects_, n, kMaxObjects, "objects", place); }
    void AddTriangles(uint64_t n, const std::string& place) { Add(triangles_, n, kMaxTriangles, "triangles", place); }
    void AddPixels(uint64_t n, const std::string& place) { Add(pixels_, n, kMaxPixels, "pixels", place); }
    void AddAnimationKeys(uint64_t n, const std::string& place) {
        Add(keys_, n, kMaxAnimationKeys, "animation keys", place);
    }

    uint64_t objects() const { return objects_; }
    uint64_t triangles() const { return triangles_; }
    uint64_t pixels() const { return pixels_; }
    uint64_t animation_keys() const { return keys_; }

private:
    static void Add(uint64_t& count, uint64_t n, uint64_t limit, const char* what, const std::string& place);

    uint64_t objects_ = 0, triangles_ = 0, pixels_ = 0, keys_ = 0;
};

}  // namespace rh::scene
