// Building a document from a parsed glTF file: nodes as objects (cameras, lights, meshes,
// nulls), meshes, materials and their pictures, animation tracks, each counted against the
// document's budget before it is built. The model is mirrored into the host's left-handed
// frame: z negated. Meshes, keys and pictures are built the first time something shows them
// and then shared.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "scene/gltf/accessors.h"
#include "scene/gltf/read.h"
#include "scene/limits.h"
#include "scene/scene.h"

namespace rh::scene::gltf {

// Builds a document's objects and materials from a parsed model, or a JSON mesh object's
// objects from a file it names.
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
    void Nodes(Object* parent, bool meshes_only);

    // The root nodes of the default scene; with no scene, every node that is no child.
    std::vector<int> Roots(bool note);

    // The camera of the lowest-numbered node of the default scene with a perspective camera, or
    // null.
    const tinygltf::Camera* SceneCamera();

    // The object of the lowest-numbered node built as a camera, or null.
    Object* FirstCamera() const;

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

    // A note for each extension the file uses that the host does not read, and for skins.
    void ExtensionNotes();

    // One material per glTF material, appended to the document.
    void Materials();

private:
    // The accessors a primitive draws triangles from and how its corners make them (mode 4, 5
    // or 6); primitives that name the same ones share one mesh.
    struct MeshSource {
        int position = -1, normal = -1, uv = -1, indices = -1, mode = TINYGLTF_MODE_TRIANGLES;
        bool operator<(const MeshSource& o) const {
            return std::tie(position, normal, uv, indices, mode) <
                   std::tie(o.position, o.normal, o.uv, o.indices, o.mode);
        }
    };

    // What a node becomes, decided alike when it is counted and when it is built.
    struct NodeShape {
        bool camera = false;
        int light = -1;             // index of its KHR_lights_punctual light, or -1
        std::vector<size_t> drawn;  // its primitives that draw triangles
        size_t Objects() const { return (camera || light >= 0 || drawn.size() != 1) ? 1 + drawn.size() : 1; }
    };

    // The picture of image `index`, decoded the first time a texture shows it and once per
    // source: images on one buffer view, on one file or with equal data share it. Its texels
    // are counted against the document's budget once.
    std::shared_ptr<const Image> Picture(size_t index);

    std::shared_ptr<const Texture> TextureOf(int index);

    Material* AddMaterial(size_t i);

    // Whether a primitive draws triangles (a list, strip or fan with a POSITION): the others are
    // skipped, with a note when they are built.
    static bool Draws(const tinygltf::Primitive& prim);

    static MeshSource SourceOf(const tinygltf::Primitive& prim);

    // The triangles a drawn primitive makes, as its accessors' counts say.
    uint64_t Triangles(const tinygltf::Primitive& prim) const;

    // One mesh's triangles (strips and fans turned into lists), mirrored (z negated, winding
    // reversed), with only the vertices they use; `place` is the first primitive that draws it.
    std::shared_ptr<const Mesh> BuildMesh(const MeshSource& source, const std::string& place);

    // The mesh of primitive `prim` of mesh `mesh`, null (with a note) when it draws no
    // triangles; built once for all primitives that draw from the same accessors.
    std::shared_ptr<const Mesh> MeshOf(size_t mesh, size_t prim);

    // Whether a node holds a perspective camera: orthographic ones are skipped.
    bool IsPerspective(const tinygltf::Node& node) const;

    NodeShape ShapeOf(const tinygltf::Node& node) const;

    // What the nodes under `roots` add to the document, counted against its budget in the
    // order it will be built: every object, and the triangles and keys it will newly hold (a
    // mesh or a track that is shared counts once).
    void CountNodes(const std::vector<int>& roots);

    // Whether a channel moves a node that is shown, by a path the host animates.
    bool Animates(const tinygltf::AnimationChannel& ch, const std::vector<char>& shown) const;

    Object* Add(ObjectType type, const std::string& name, Object* parent, const Trs& trs);

    Material* MaterialOf(int index) const;

    // The object of one node (and those of its primitives); its children are left to the caller.
    Object* Node(int index, Object* parent);

    // A camera's zoom is held to what the JSON format allows: finite and greater than 0.
    Object* Camera(const tinygltf::Node& node, const std::string& name, Object* parent, const Trs& trs);

    Object* Light(size_t index, const std::string& name, Object* parent, const Trs& trs);

    void Animations();

    // What makes a track: its sampler's accessors, the path it moves and how it interpolates.
    using TrackKey = std::tuple<int, int, TrsTrack::Target, TrsTrack::Interpolation>;

    static TrackKey TrackKeyOf(const tinygltf::AnimationSampler& s, const std::string& path);

    // The track of a sampler on a path: read once for every channel that plays it alike.
    TrsTrack Track(const tinygltf::Animation& anim, size_t index, const std::string& path, const std::string& samplers);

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

}  // namespace rh::scene::gltf
