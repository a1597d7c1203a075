// glTF 2.0 through tinygltf, in four steps of a file each under scene/gltf/: the check of the
// file's chunks and JSON before tinygltf sees it (check, glb), the reading through tinygltf
// (read), the accessors read with their ranges checked again (accessors), and the document
// built from the model (build) and set up for viewing (view).
#include "scene/gltf_loader.h"

#include <cctype>
#include <filesystem>

#include "core/files.h"
#include "core/json_reader.h"
#include "scene/gltf/build.h"
#include "scene/gltf/glb.h"
#include "scene/gltf/read.h"
#include "scene/gltf/view.h"

namespace rh::scene {

bool IsGltfPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".gltf" || ext == ".glb";
}

bool IsGlbData(const std::string& bytes) { return gltf::HasGlbMagic(bytes); }

std::unique_ptr<Document> LoadGltfDocument(HandleRegistry& handles, const std::string& bytes, const std::string& path,
                                           const LoadOptions& options) {
    gltf::Parsed parsed = gltf::Read(bytes, path);
    auto doc = std::make_unique<Document>(handles);
    doc->path = path;
    DocumentBudget budget;
    gltf::Builder builder(handles, *doc, parsed, (options.filter & kLoadMaterials) != 0, budget);
    gltf::SetPictureSize(*doc, builder.SceneCamera());
    builder.ExtensionNotes();
    builder.Materials();
    if (options.filter & kLoadObjects) builder.Nodes(nullptr, false);
    gltf::SetUpView(*doc, builder, budget);
    return doc;
}

struct GltfMeshFiles::File {
    gltf::Parsed parsed;
    std::unique_ptr<gltf::Builder> builder;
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
            if (!core::ReadRegularFile(path, kMaxGltfFileBytes, bytes, why)) json::Fail("", why);
            file = std::make_unique<GltfMeshFiles::File>();
            file->parsed = gltf::Read(bytes, path);
            file->builder = std::make_unique<gltf::Builder>(handles, doc, file->parsed, with_materials, budget);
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
