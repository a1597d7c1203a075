/*
 * Turns a parsed glTF model into the host's objects, meshes, materials and animation tracks,
 * flipping z into the host's frame. Nodes first walks the shown tree with CountNodes to charge the
 * budget. It then builds each node parent first through Node, which asks ShapeOf what the node
 * becomes and uses MeshOf, Camera or Light for its parts, and finally attaches tracks with
 * Animations. Pictures, textures, meshes and tracks are cached, so reused data is built and
 * charged once. MaterialOf reads material_of_, so Materials runs before Nodes when materials are
 * made, and repeat_ silences the notes of a second Nodes call.
 */
#include "scene/gltf/build.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <sstream>

#include "core/files.h"
#include "core/json_reader.h"
#include "core/vecmath.h"
#include "scene/gltf/format.h"

namespace rh::scene::gltf {

namespace {

using json::At;
using json::Fail;

// A number for a message: "0", "1.5", "inf".
std::string Num(double v) {
    // Six significant digits in the shorter of fixed or scientific form, so 0.5 prints "0.5" and
    // 1e-7 prints "1e-07".
    std::ostringstream out;
    out << std::setprecision(6) << v;
    return out.str();
}

// The mirror z -> -z of the host's frame.
Vec3 Mirror(double x, double y, double z) { return {x, y, -z}; }
// Positions and normals are floats in the file: kept as such, mirrored.
Float3 MirrorFloat(double x, double y, double z) { return {float(x), float(y), float(-z)}; }

// Gives the same turn seen in the mirrored frame, scaled to unit length. A turn about z keeps its
// sign, so (0, 0, s, c) stays as it is, while a turn about x or y reverses, so (s, 0, 0, c)
// becomes (-s, 0, 0, c).
std::array<double, 4> MirrorRotation(double x, double y, double z, double w) {
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return {-x / len, -y / len, z / len, w / len};
}

// A full matrix wins, and translation, rotation and scale are then not read. The matrix becomes
// M·A·M with M the z mirror. Each column's z entry flips, and the whole third column flips except
// its z entry, which two flips leave as it is.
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
    // Each part is set only when the file gives all its numbers. Scale needs no mirroring, since
    // flipping z on both sides leaves a diagonal scale unchanged.
    if (node.translation.size() == 3)
        trs.translation = Mirror(node.translation[0], node.translation[1], node.translation[2]);
    if (node.rotation.size() == 4)
        trs.rotation = MirrorRotation(node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]);
    if (node.scale.size() == 3) trs.scale = {node.scale[0], node.scale[1], node.scale[2]};
    return trs;
}

// Any other mode, including an absent one, repeats.
Texture::Wrap WrapMode(int mode) {
    switch (mode) {
        case 33071: return Texture::Wrap::ClampToEdge;
        case 33648: return Texture::Wrap::MirroredRepeat;
        default: return Texture::Wrap::Repeat;
    }
}

// Whether a primitive mode makes triangles: a list (4, also when no mode is given), a strip
// (5) or a fan (6). Points and lines do not.
bool MakesTriangles(int mode) {
    return mode == TINYGLTF_MODE_TRIANGLES || mode == -1 || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// The triangles `count` corners make in a mode that makes triangles: a list three corners
// each, a strip or a fan one for each corner after the second.
uint64_t TriangleCount(int mode, uint64_t count) {
    // A strip of 5 corners makes 3 triangles, and a list of 7 makes 2, with the leftover corner
    // dropped.
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP || mode == TINYGLTF_MODE_TRIANGLE_FAN) return count >= 3 ? count - 2 : 0;
    return count / 3;
}

// The vertices that `corners` use, in the file's order, with the corners renumbered to them;
// empty when every one of the `n` vertices is used (the corners then stay as they are). A
// primitive that draws a few triangles of a large shared vertex array keeps only its own.
std::vector<uint32_t> UsedVertices(std::vector<uint32_t>& corners, size_t n) {
    std::vector<uint32_t> used;
    // Every corner must be below n, which BuildMesh checks first. Dense example: n = 10 and
    // corners {7, 2, 7, 5}, where 4 ≥ 10 / 4. Vertices 2, 5 and 7 are numbered 0, 1 and 2, used =
    // {2, 5, 7}, and the corners become {2, 0, 2, 1}.
    if (corners.size() >= n / 4) {  // dense: a table of the n vertices costs no more than the corners
        std::vector<uint32_t> number(n, UINT32_MAX);
        // Here 0 only marks a vertex as used. The next loop replaces the marks in vertex order
        // with 0, 1, 2 and so on, and UINT32_MAX stays on unused vertices.
        for (uint32_t c : corners) number[c] = 0;
        size_t kept = 0;
        for (size_t v = 0; v < n; ++v)
            if (number[v] == 0) number[v] = uint32_t(kept++);
        // With every vertex used the numbering is the identity, so the corners are left untouched
        // and the empty result tells the caller to keep all n.
        if (kept == n) return used;
        used.reserve(kept);
        for (size_t v = 0; v < n; ++v)
            if (number[v] != UINT32_MAX) used.push_back(uint32_t(v));
        for (uint32_t& c : corners) c = number[c];
    } else {  // sparse: sorted, so that the work follows the corners and not the vertices
        // Sparse example: n = 100 and corners {40, 10, 40} give used = {10, 40}, and each corner
        // becomes its place there, {1, 0, 1}.
        used = corners;
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (uint32_t& c : corners) c = uint32_t(std::lower_bound(used.begin(), used.end(), c) - used.begin());
    }
    return used;
}

}  // namespace

// Charges the budget for the whole shown tree before any object exists. It then builds parents
// before children, and then attaches animations, which need node_objects_ filled.
void Builder::Nodes(Object* parent, bool meshes_only) {
    meshes_only_ = meshes_only;
    const std::vector<int> roots = Roots(true);
    CountNodes(roots);
    node_objects_.assign(m_.nodes.size(), nullptr);
    // Parents before children, without recursion: a chain of nodes may be as long as the file.
    std::vector<std::pair<int, Object*>> stack;
    // Pushed in reverse so that pops come out in file order: roots 0, 1 and 2 are built 0 first,
    // each node's children directly after it, depth first.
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

std::vector<int> Builder::Roots(bool note) {
    // With scenes, these are the nodes of defaultScene, or of scene 0 when none is named. Without
    // scenes, they are every node no node lists as a child. The note is given only on the first
    // call that asks for it.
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

// Keeps the lowest-numbered reachable node with a perspective camera, so the visiting order does
// not matter. It ignores meshes_only_ and does not need Nodes to have run.
const tinygltf::Camera* Builder::SceneCamera() {
    std::vector<int> stack = Roots(false);
    int best = -1;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const tinygltf::Node& node = m_.nodes[size_t(i)];
        if (IsPerspective(node) && (best < 0 || i < best)) best = i;
        stack.insert(stack.end(), node.children.begin(), node.children.end());
    }
    return best < 0 ? nullptr : &m_.cameras[size_t(m_.nodes[size_t(best)].camera)];
}

// Returns the camera object of the lowest-numbered node that became one. It finds none before
// Nodes has filled node_objects_, or when meshes_only_ kept cameras out.
Object* Builder::FirstCamera() const {
    for (Object* object : node_objects_)  // by node index
        if (object && object->object_type() == kCamera) return object;
    return nullptr;
}

void Builder::ExtensionNotes() {
    // The set gives each extension one note even when the file lists it twice. The lights
    // extension is left out because ShapeOf and Light read it.
    std::set<std::string> noted;
    for (const std::string& e : m_.extensionsUsed)
        if (e != "KHR_lights_punctual" && noted.insert(e).second) Note("/extensionsUsed: extension " + e + " ignored");
    if (!m_.skins.empty()) Note("/skins: skins ignored");
}

void Builder::Materials() {
    // Entries stay null when with_materials_ is off, and MaterialOf then returns null without
    // reading them.
    material_of_.assign(m_.materials.size(), nullptr);
    if (!with_materials_) return;
    for (size_t i = 0; i < m_.materials.size(); ++i) material_of_[i] = AddMaterial(i);
}

// Decodes each distinct picture once. The key names where its bytes come from: a buffer view
// index, the address of bytes already taken from the file, or the file's identity. It falls back
// to the path when FileIdentity returns nothing, so two URIs naming one file can share a picture.
std::shared_ptr<const Image> Builder::Picture(size_t index) {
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
        // A data URI whose bytes the parse did not keep, or an empty URI, has nothing to read.
        Fail(place, "does not decode");
    }
    auto known = pictures_.find(source);
    // A cached picture returns before the pixel budget, so each distinct picture is charged once.
    if (known != pictures_.end()) return known->second;
    std::string why;
    std::shared_ptr<const Image> picture;
    if (image.bufferView >= 0) {
        const tinygltf::BufferView& view = m_.bufferViews[size_t(image.bufferView)];
        const auto& data = m_.buffers[size_t(view.buffer)].data;
        // The second test subtracts only after the first shows the offset lies inside the buffer.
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

// Cached per texture index, null results included, so a texture without a picture is noted once
// however many materials use it.
std::shared_ptr<const Texture> Builder::TextureOf(int index) {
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
        // Without a sampler, the wrap modes stay as Texture sets them.
        if (t.sampler >= 0) {
            texture->wrap_u = WrapMode(m_.samplers[size_t(t.sampler)].wrapS);
            texture->wrap_v = WrapMode(m_.samplers[size_t(t.sampler)].wrapT);
        }
        made = texture;
    }
    textures_[index] = made;
    return made;
}

// The base colour keeps the first three factors and drops alpha. Luminance is turned on only when
// some emissive factor is above 0, so an emissive texture under a black factor goes unused.
Material* Builder::AddMaterial(size_t i) {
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
    const Vec3 emissive{gm.emissiveFactor[0], gm.emissiveFactor[1], gm.emissiveFactor[2]};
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
    // doc_ owns the material, and the returned pointer stays valid while doc_ keeps it.
    doc_.materials.push_back(std::move(material));
    return doc_.materials.back().get();
}

bool Builder::Draws(const tinygltf::Primitive& prim) {
    return MakesTriangles(prim.mode) && prim.attributes.count("POSITION");
}

// This is the key under which primitives share one built mesh and one budget charge: the same
// accessors in the same mode. An absent mode (-1) becomes a triangle list so it matches an
// explicit one. Callers check Draws first, since at throws when POSITION is missing.
Builder::MeshSource Builder::SourceOf(const tinygltf::Primitive& prim) {
    MeshSource source;
    source.position = prim.attributes.at("POSITION");
    if (auto a = prim.attributes.find("NORMAL"); a != prim.attributes.end()) source.normal = a->second;
    if (auto a = prim.attributes.find("TEXCOORD_0"); a != prim.attributes.end()) source.uv = a->second;
    source.indices = prim.indices;
    source.mode = prim.mode == -1 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
    return source;
}

uint64_t Builder::Triangles(const tinygltf::Primitive& prim) const {
    // Taken from accessor counts alone, so the budget is charged before any accessor's type or
    // range is checked.
    return TriangleCount(prim.mode, read_.Count(prim.indices >= 0 ? prim.indices : prim.attributes.at("POSITION")));
}

// Checks every accessor the source names, then reads only the vertices the corners use, mirrored
// into the host's frame, and turns the corners into triangles.
std::shared_ptr<const Mesh> Builder::BuildMesh(const MeshSource& source, const std::string& place) {
    const std::string attributes = At(place, "attributes");
    const AccessorView positions = read_.Numbers(source.position, 3, {kFloat}, At(attributes, "POSITION"));
    const size_t n = positions.count();
    auto attribute = [&](int index, const char* name, int width,
                         std::initializer_list<int> components) -> std::optional<AccessorView> {
        if (index < 0) return std::nullopt;
        // Every attribute needs one element per position, since each is read at the same vertex
        // numbers.
        if (read_.Count(index) != n)
            Fail(At(attributes, name),
                 std::to_string(read_.Count(index)) + " elements for " + std::to_string(n) + " positions");
        return read_.Numbers(index, width, components, At(attributes, name));
    };
    const auto normals = attribute(source.normal, "NORMAL", 3, {kFloat});
    // UVs may also be normalized bytes or shorts, read into [0, 1], and they are not mirrored.
    const auto uvs = attribute(source.uv, "TEXCOORD_0", 2, {kFloat, kUnsignedByte, kUnsignedShort});
    std::vector<uint32_t> corners;
    if (source.indices >= 0) {
        corners = read_.Indices(source.indices, At(place, "indices"));
        // Checked before UsedVertices, which indexes a table of n entries by each corner.
        for (size_t i = 0; i < corners.size(); ++i)
            if (corners[i] >= n)
                Fail(At("/accessors", size_t(source.indices)), "index " + std::to_string(corners[i]) + " (element " +
                                                                   std::to_string(i) + ") is past the " +
                                                                   std::to_string(n) + " vertices of " + place);
    }
    const size_t count = source.indices >= 0 ? corners.size() : n;
    const std::string counted = source.indices >= 0 ? At(place, "indices") : At(attributes, "POSITION");
    // A list needs a multiple of three corners, and a strip or fan at least three, each further
    // corner making one more triangle.
    if (source.mode == TINYGLTF_MODE_TRIANGLES && count % 3 != 0)
        Fail(counted, std::to_string(count) + " corners do not make whole triangles");
    if (source.mode != TINYGLTF_MODE_TRIANGLES && count < 3)
        Fail(counted, std::to_string(count) + " corners do not make a triangle");
    const std::vector<uint32_t> used = source.indices >= 0 ? UsedVertices(corners, n) : std::vector<uint32_t>();
    const size_t kept = used.empty() ? n : used.size();
    // Maps the k-th kept vertex to its number in the file's accessors, itself when nothing was
    // dropped.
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
    const size_t triangles = size_t(TriangleCount(source.mode, count));
    mesh->triangles.reserve(triangles);
    // After UsedVertices, the corners already number the kept vertices. Without indices, corner i
    // is vertex i and all n are kept.
    auto corner = [&](size_t i) { return source.indices >= 0 ? corners[i] : uint32_t(i); };
    for (size_t t = 0; t < triangles; ++t) {
        // The corners counter-clockwise, as glTF orders them in each mode: every other
        // triangle of a strip turns the other way round its first corner.
        size_t a = 3 * t, b = 3 * t + 1, c = 3 * t + 2;
        // Strip example: t = 0 gives (0, 1, 2) and t = 1 gives (1, 3, 2). Fan triangle t is (t +
        // 1, t + 2, 0), all sharing corner 0.
        if (source.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            a = t;
            b = t + 1 + t % 2;
            c = t + 2 - t % 2;
        } else if (source.mode == TINYGLTF_MODE_TRIANGLE_FAN) {
            a = t + 1;
            b = t + 2;
            c = 0;
        }
        // Swapping b and c reverses each triangle, because flipping z turns counter-clockwise into
        // clockwise. List triangle (0, 1, 2) is stored as (0, 2, 1).
        mesh->triangles.push_back({corner(a), corner(c), corner(b)});  // mirrored: clockwise
    }
    return mesh;
}

// Cached per mesh and primitive, null for a skipped one included, so each note is given once.
// Primitives with the same MeshSource share the mesh built first.
std::shared_ptr<const Mesh> Builder::MeshOf(size_t mesh, size_t prim) {
    const auto key = std::make_pair(mesh, prim);
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second;
    const tinygltf::Primitive& p = m_.meshes[mesh].primitives[prim];
    const std::string place = At(At(At("/meshes", mesh), "primitives"), prim);
    std::shared_ptr<const Mesh> built;
    if (!MakesTriangles(p.mode)) {
        Note(place + ": primitive mode " + std::to_string(p.mode) + " skipped: only triangles are drawn");
    } else {
        if (!p.targets.empty()) Note(place + ": morph targets ignored");
        if (!Draws(p)) {
            Note(place + ": a primitive without POSITION skipped");
        } else {
            const MeshSource source = SourceOf(p);
            auto shared = mesh_of_source_.find(source);
            built = shared != mesh_of_source_.end() ? shared->second : BuildMesh(source, place);
            // emplace leaves an existing entry as it is.
            mesh_of_source_.emplace(source, built);
        }
    }
    meshes_[key] = built;
    return built;
}

bool Builder::IsPerspective(const tinygltf::Node& node) const {
    return node.camera >= 0 && m_.cameras[size_t(node.camera)].type == "perspective";
}

// Tells what a node will become, both for the budget and for building. meshes_only_ drops its
// camera and light, and a light index outside the file's lights is passed over without a note.
// drawn lists the primitives Draws accepts, by their index in the mesh.
Builder::NodeShape Builder::ShapeOf(const tinygltf::Node& node) const {
    NodeShape shape;
    shape.camera = !meshes_only_ && IsPerspective(node);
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

// Charges the budget over the same walk Nodes makes: objects for each node, triangles for each
// distinct MeshSource, and keys for each distinct track on a shown node. counted_meshes_ and
// counted_tracks_ persist, so nothing is charged twice.
void Builder::CountNodes(const std::vector<int>& roots) {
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

// Matches the channels Animations attaches: not weights, aimed at a shown node, and not at a node
// given by a matrix.
bool Builder::Animates(const tinygltf::AnimationChannel& ch, const std::vector<char>& shown) const {
    if (ch.target_path == "weights" || ch.target_node < 0 || !shown[size_t(ch.target_node)]) return false;
    return m_.nodes[size_t(ch.target_node)].matrix.size() != 16;
}

// mg composes the parent's world matrix, already set because parents are built first, with this
// node's own. doc_ owns the object.
Object* Builder::Add(ObjectType type, const std::string& name, Object* parent, const Trs& trs) {
    auto object = CreateObject(handles_, type);
    object->name = name;
    object->parent = parent;
    object->trs = trs;
    object->mg = parent ? Compose(parent->mg, MakeMatrix(trs)) : MakeMatrix(trs);
    Object* raw = object.get();
    doc_.objects.push_back(std::move(object));
    return raw;
}

Material* Builder::MaterialOf(int index) const {
    if (!with_materials_) return nullptr;
    // A primitive without a material (-1) takes fallback_.
    return index >= 0 ? material_of_[size_t(index)] : fallback_;
}

// A node becomes a camera first, else a light, else its single mesh, else an empty kNull. Meshes
// it cannot carry itself become child mesh objects, named by their place among the built meshes,
// so if primitive 0 is skipped, primitive 1 is "name/0".
Object* Builder::Node(int index, Object* parent) {
    const tinygltf::Node& node = m_.nodes[size_t(index)];
    const std::string place = At("/nodes", size_t(index));
    const std::string name = node.name.empty() ? At("nodes", size_t(index)) : node.name;
    const Trs trs = NodeTransform(node);
    // Gated on repeat_ so that a second Nodes call gives none of these notes again.
    if (node.skin >= 0 && !repeat_) Note(place + ": skin ignored");
    if (!node.weights.empty() && !repeat_) Note(place + ": morph weights ignored");

    const NodeShape shape = ShapeOf(node);
    // A camera ShapeOf dropped while meshes_only_ is off can only be a non-perspective one.
    if (!meshes_only_ && node.camera >= 0 && !shape.camera && !repeat_)
        Note(At(place, "camera") + ": the orthographic camera of node \"" + name +
             "\" skipped: only perspective cameras are looked through");
    std::vector<std::pair<std::shared_ptr<const Mesh>, int>> parts;  // mesh, material
    if (node.mesh >= 0) {
        const auto& prims = m_.meshes[size_t(node.mesh)].primitives;
        for (size_t p = 0; p < prims.size(); ++p)
            if (auto mesh = MeshOf(size_t(node.mesh), p)) parts.emplace_back(mesh, prims[p].material);
    }

    Object* object = nullptr;
    if (shape.camera) {
        object = Camera(node, name, parent, trs);
    } else if (shape.light >= 0) {
        object = Light(size_t(shape.light), name, parent, trs);
    } else if (parts.size() == 1) {
        object = Add(kMesh, name, parent, trs);
        object->mesh = parts[0].first;
        object->material = MaterialOf(parts[0].second);
        // Cleared so that the loop below adds no child for the mesh the node carries itself.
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

// zoom is 2·tan(yfov/2)·aspect, so yfov π/2 with aspect 1.5 gives 3. Without a positive aspect
// ratio the render size stands in, 320 by 240 when unset, giving 4/3. A render height of 0 makes
// the zoom infinite and it is refused, as is a yfov of 0, whose zoom is 0.
Object* Builder::Camera(const tinygltf::Node& node, const std::string& name, Object* parent, const Trs& trs) {
    const tinygltf::Camera& c = m_.cameras[size_t(node.camera)];
    double aspect = c.perspective.aspectRatio;
    if (!(aspect > 0)) {
        const Container& settings = doc_.render_data->data.data;
        aspect = double(settings.GetLong(kSettingWidth, 320)) / double(settings.GetLong(kSettingHeight, 240));
    }
    const double zoom = 2.0 * std::tan(c.perspective.yfov / 2.0) * aspect;
    if (!(zoom > 0) || !std::isfinite(zoom))
        Fail(At(At("/cameras", size_t(node.camera)), "perspective"),
             "yfov " + Num(c.perspective.yfov) + " and aspect ratio " + Num(aspect) + " give a zoom of " + Num(zoom) +
                 ": it must be finite and greater than 0");
    Object* camera = Add(kCamera, name, parent, trs);
    camera->data.data.SetReal(kCameraZoom, zoom);
    return camera;
}

// Directional lights become distant lights, and every other type, spot included, becomes a point
// light. Notes are given once per light however many nodes use it, with light_noted_ grown to the
// light count on first use.
Object* Builder::Light(size_t index, const std::string& name, Object* parent, const Trs& trs) {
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
    // Colour is set only when all three numbers are given; otherwise the object keeps its own.
    if (l.color.size() == 3) light->data.data.SetVector(kLightColor, {l.color[0], l.color[1], l.color[2]});
    light->data.data.SetReal(kLightIntensity, l.intensity);
    lights_.push_back(light);
    return light;
}

// Gives each built node one TrsTrack per channel aimed at it, skipping channels as Animates does
// for the budget. Several animations attach to the same objects and play together.
void Builder::Animations() {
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

// Tracks are shared by input, output, target and interpolation. Any path other than translation or
// rotation counts as scale, and any interpolation other than STEP or CUBICSPLINE counts as linear.
Builder::TrackKey Builder::TrackKeyOf(const tinygltf::AnimationSampler& s, const std::string& path) {
    const TrsTrack::Target target = path == "translation" ? TrsTrack::Target::Translation
                                    : path == "rotation"  ? TrsTrack::Target::Rotation
                                                          : TrsTrack::Target::Scale;
    const TrsTrack::Interpolation interpolation = s.interpolation == "STEP" ? TrsTrack::Interpolation::Step
                                                  : s.interpolation == "CUBICSPLINE"
                                                      ? TrsTrack::Interpolation::CubicSpline
                                                      : TrsTrack::Interpolation::Linear;
    return {s.input, s.output, target, interpolation};
}

// Reads each sampler once per key, and later channels with the same key get the cached track.
TrsTrack Builder::Track(const tinygltf::Animation& anim, size_t index, const std::string& path,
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
    // Equal times are allowed, and only a decrease is refused.
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[i - 1])
            Fail(At("/accessors", size_t(s.input)), "key times go backwards at element " + std::to_string(i));
    const int w = track.width();
    // Only rotations may come as normalized integers, read into [0, 1] or [-1, 1].
    std::vector<double> values =
        track.target == TrsTrack::Target::Rotation
            ? read_.Floats(s.output, w, {kFloat, kByte, kUnsignedByte, kShort, kUnsignedShort}, At(place, "output"))
            : read_.Floats(s.output, w, {kFloat}, At(place, "output"));
    // A cubic spline stores in-tangent, value and out-tangent for each key, so four keys of width
    // 4 need 4 × 3 × 4 = 48 numbers.
    const size_t per_key = track.interpolation == TrsTrack::Interpolation::CubicSpline ? 3 : 1;
    if (values.size() != times.size() * per_key * size_t(w))
        Fail(At(place, "output"),
             std::to_string(values.size() / size_t(w)) + " values for " + std::to_string(times.size()) + " key times");
    // Mirrored as the node's own values are, tangents included. Translation's z flips, and
    // rotation's x and y flip as in MirrorRotation, without normalizing.
    for (size_t i = 0; i < values.size(); i += size_t(w)) {
        double* v = &values[i];
        if (track.target == TrsTrack::Target::Translation) v[2] = -v[2];
        if (track.target == TrsTrack::Target::Rotation) {
            v[0] = -v[0];
            v[1] = -v[1];
        }
    }
    // times has a last element because View refuses an accessor with no elements.
    animation_end_ = std::max(animation_end_, times.back());
    track.times = SharedNumbers(std::move(times));
    track.values = SharedNumbers(std::move(values));
    tracks_.emplace(key, track);
    return track;
}
}  // namespace rh::scene::gltf
