// Reads glTF 2.0 files (.gltf with external or embedded data, .glb) into documents, mirrored
// into the host's left-handed frame (docs/scene-format.md, "glTF files").
#pragma once

#include <memory>
#include <string>

#include "scene/loader.h"
#include "scene/scene.h"

namespace rh::scene {

// Whether `path` ends in .gltf or .glb (any case).
bool IsGltfPath(const std::string& path);
// Whether `bytes` begin with the magic of a binary glTF file.
bool IsGlbData(const std::string& bytes);

// The document of the glTF file `path` whose bytes are `bytes`; throws json::Fault (a place
// such as "/accessors/3" and the fault) when the file is refused.
std::unique_ptr<Document> LoadGltfDocument(HandleRegistry& handles, const std::string& bytes, const std::string& path,
                                           const LoadOptions& options);

// The meshes of the default scene of the glTF file at `path`, as objects under `parent` with
// their node transforms and (when `with_materials`) their materials, appended to `doc` after
// `parent`, which must be the document's last object. Primitives without a material of their
// own wear `parent`'s. False with the reason in *error ("/accessors/3: ...") when the file is
// refused; `doc` is then left as it was.
bool AppendGltfMeshes(HandleRegistry& handles, Document& doc, Object& parent, const std::string& path,
                      bool with_materials, std::string* error);

// glTF files (and the buffers and pictures they name) larger than this are refused unread.
constexpr uint64_t kMaxGltfFileBytes = uint64_t(256) << 20;

}  // namespace rh::scene
