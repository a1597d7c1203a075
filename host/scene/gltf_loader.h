// Reads glTF 2.0 files (.gltf with external or embedded data, .glb) into documents, mirrored
// into the host's left-handed frame (docs/scene-format.md, "glTF files"). A glTF file is
// untrusted: it reads only files in its own folder, and what it makes the host hold is bounded
// by what it stores and by the limits of scene/limits.h.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "scene/limits.h"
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

// The glTF files that one load of a JSON scene has read for its mesh objects: each file is
// read, checked and built once however many objects name it, and its meshes and materials are
// shared by them. Lives for one load, beside the document it builds.
class GltfMeshFiles {
public:
    GltfMeshFiles();
    ~GltfMeshFiles();
    GltfMeshFiles(const GltfMeshFiles&) = delete;
    GltfMeshFiles& operator=(const GltfMeshFiles&) = delete;

    struct File;  // a parsed file and what has been built of it

private:
    friend bool AppendGltfMeshes(HandleRegistry&, Document&, Object&, const std::string&, bool, GltfMeshFiles&,
                                 DocumentBudget&, std::string*);
    std::unordered_map<std::string, std::unique_ptr<File>> by_identity_;  // core::FileIdentity
};

// The meshes of the default scene of the glTF file at `path`, as objects under `parent` with
// their node transforms and (when `with_materials`) their materials, appended to `doc` after
// `parent`, which must be the document's last object. Primitives without a material of their
// own wear `parent`'s. The file is read once per `files`; what the objects add is counted in
// `budget`. False with the reason in *error ("/accessors/3: ...") when the file is refused;
// `doc` is then left as it was.
bool AppendGltfMeshes(HandleRegistry& handles, Document& doc, Object& parent, const std::string& path,
                      bool with_materials, GltfMeshFiles& files, DocumentBudget& budget, std::string* error);

}  // namespace rh::scene
