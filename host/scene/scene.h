// The scene model: a document with objects, materials, render settings and views.
// Loaded from scene files (scene/loader), evaluated at a time (Document::ExecutePasses),
// read by the renderer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/vecmath.h"
#include "module/plugin_node.h"
#include "scene/settings.h"
#include "scene/texture.h"

namespace rh::scene {

// Object type ids, as GetType reports them.
enum ObjectType : int32_t {
    kCamera = 5103,
    kPointLight = 5102,
    kDistantLight = 5104,  // ours
    kSphere = 5160,
    kPlane = 5168,
    kBox = 5159,
    kMesh = 5100,
    kNull = 5140,  // a transform that only carries its children
};

// Object parameters (stored in the object's container).
enum ObjectParam : int32_t {
    kCameraZoom = 1008,  // Real, 1.0
    kCameraFilmOffsetX = 1118,
    kCameraFilmOffsetY = 1119,
    kLightColor = 2000,      // Vector
    kLightIntensity = 2001,  // Real
    kLightShadows = 2002,    // Bool
    kSphereRadius = 1110,    // Real
    kPlaneWidth = 1111,      // Real, along the object's x axis
    kPlaneHeight = 1112,     // Real, along the object's y axis
    kBoxSize = 1113,         // Vector, full edge lengths
};

// A linear animation track on one channel of an object.
struct Keyframe {
    double time;  // seconds
    double value;
};

struct Track {
    std::vector<Keyframe> keys;  // sorted by time
    // Before the first key: the first value; after the last: the last; linear in between.
    double Evaluate(double seconds) const;
};

// What a track drives: a component of position or rotation, or an object parameter.
struct Channel {
    enum class Target { PositionX, PositionY, PositionZ, RotationH, RotationP, RotationB, Parameter };
    Target target = Target::PositionX;
    int32_t param = 0;  // for Target::Parameter (Real parameters only)
    Track track;
};

// A local transform as glTF nodes carry it: scale, then rotation (a unit quaternion
// x, y, z, w), then translation; or a whole matrix, which is never animated.
struct Trs {
    Vec3 translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
    bool use_matrix = false;
    Matrix matrix{};
};

// Numbers that never change once made, shared by every holder: the tracks of a document and
// of its copies, and the channels of a glTF file that use one sampler's keys.
class SharedNumbers {
public:
    SharedNumbers() = default;
    explicit SharedNumbers(std::vector<double> numbers)
        : numbers_(std::make_shared<const std::vector<double>>(std::move(numbers))) {}

    size_t size() const { return numbers_ ? numbers_->size() : 0; }
    bool empty() const { return size() == 0; }
    const double& operator[](size_t i) const { return (*numbers_)[i]; }
    double front() const { return numbers_->front(); }
    double back() const { return numbers_->back(); }
    const double* begin() const { return numbers_ ? numbers_->data() : nullptr; }
    const double* end() const { return begin() + size(); }

private:
    std::shared_ptr<const std::vector<double>> numbers_;
};

// A sampled track of a whole translation, rotation or scale, interpolated as glTF says.
struct TrsTrack {
    enum class Target { Translation, Rotation, Scale };
    enum class Interpolation { Linear, Step, CubicSpline };
    Target target = Target::Translation;
    Interpolation interpolation = Interpolation::Linear;
    SharedNumbers times;  // seconds, ascending
    // Per key `width()` numbers; for CubicSpline three groups a key: in-tangent, value,
    // out-tangent.
    SharedNumbers values;

    int width() const { return target == Target::Rotation ? 4 : 3; }
    // The value at `seconds` into out[0 .. width()): the first key's before the first, the
    // last's after the last; rotations by the shortest slerp (Linear) and renormalised.
    void Evaluate(double seconds, double* out) const;
};

// Indexed triangles, shared by every object (and copy of a document) that shows them, and
// never changed once loaded. Positions and normals stay in the files' single precision; uvs
// are double because v is flipped (1 - v) in double on the way in.
struct Mesh {
    std::vector<Float3> positions;
    std::vector<Float3> normals;             // per vertex, may be empty
    std::vector<std::array<double, 2>> uvs;  // per vertex, may be empty
    std::vector<std::array<uint32_t, 3>> triangles;
};

class Material;

class Object : public HNode {
public:
    Object(HandleRegistry& handles, ObjectType type) : HNode(handles, NodeKind::Object, type) {}

    std::string name;
    // Local transform: position and rotation in degrees, applied heading (y), pitch (x),
    // bank (z); or, when `trs` is set (glTF nodes), that transform and its tracks.
    Vec3 position{0, 0, 0};
    Vec3 rotation{0, 0, 0};
    std::vector<Channel> animation;
    std::optional<Trs> trs;
    std::vector<TrsTrack> trs_animation;
    // The object whose global matrix this one's local transform is relative to; owned by the
    // document and earlier in its list, so that evaluation in list order sees parents first.
    // Null: top level, the global matrix is the local one.
    Object* parent = nullptr;
    Material* material = nullptr;      // owned by the document; null: the default grey
    std::shared_ptr<const Mesh> mesh;  // kMesh only

    // Global matrix as last evaluated (ExecutePasses); off, v1 right, v2 up, v3 forward.
    Matrix mg{};

    ObjectType object_type() const { return static_cast<ObjectType>(type); }
};

// A material channel: a constant colour, times a texture where one is set, or a shader node
// of a registered plug-in.
struct MaterialChannel {
    bool enabled = false;
    Vec3 color{0.8, 0.8, 0.8};
    std::shared_ptr<const Texture> texture;      // sampled at the hit's texture coordinates
    std::unique_ptr<module::PluginNode> shader;  // overrides color and texture when set
};

class Material : public HNode {
public:
    explicit Material(HandleRegistry& handles) : HNode(handles, NodeKind::Material, 5703) {}
    std::string name;
    MaterialChannel color;      // lit
    MaterialChannel luminance;  // unlit, added
};

// The document's parameter of its current time.
constexpr int32_t kDocumentTime = 1000;

// Render settings; parameters kSetting* in the container. Owns its video posts, in list order.
class RenderData : public HNode {
public:
    explicit RenderData(HandleRegistry& handles) : HNode(handles, NodeKind::RenderData, 110304) {}
    std::vector<std::unique_ptr<module::PluginNode>> videoposts;
};

// A view: its scene camera (an object of the document) or else its editor camera.
class BaseDraw : public HNode {
public:
    explicit BaseDraw(HandleRegistry& handles) : HNode(handles, NodeKind::BaseDraw, 110305) {}
    Object* scene_camera = nullptr;         // owned by the document
    std::unique_ptr<Object> editor_camera;  // owned by the view
};

class Document : public HNode {
public:
    // A new empty document whose nodes live among `handles`.
    explicit Document(HandleRegistry& handles);
    ~Document() override;

    std::string path;  // the scene file it came from, empty for a new document
    double fps = 30.0;
    Time time{0.0, 1.0};

    std::vector<std::unique_ptr<Object>> objects;
    std::vector<std::unique_ptr<Material>> materials;
    std::unique_ptr<RenderData> render_data;
    std::unique_ptr<BaseDraw> render_view;
    // What the loader skipped or ignored in the file, one line each (glTF features the host
    // does not render); printed by renderhost info.
    std::vector<std::string> notes;

    // Evaluates every track at the current time and recomputes the global matrices.
    bool ExecutePasses();
    // A deep copy: objects, materials (shader nodes cloned through their plug-ins), settings.
    std::unique_ptr<Document> Clone() const;

    bool GetParameter(const DescId& id, Value& out) const override;  // kDocumentTime
    bool SetParameter(const DescId& id, const Value& value) override;

    // The camera a render of this document looks through: the view's scene camera, else its
    // editor camera; null when there is neither.
    const Object* RenderCamera() const;
};

// Matrix of position and H/P/B rotation in degrees.
Matrix MakeMatrix(const Vec3& position, const Vec3& rotation_degrees);
// Matrix of a translation, rotation and scale (scaled axes), or the Trs's own matrix.
Matrix MakeMatrix(const Trs& trs);
// `local` placed in the frame of `parent`.
Matrix Compose(const Matrix& parent, const Matrix& local);

// A new object of `type` with its parameters at their defaults (camera zoom 1, film offsets 0,
// light white, intensity 1, shadows on, sphere radius 1, plane 2 x 2, box 2 x 2 x 2) and its
// global matrix at the origin.
std::unique_ptr<Object> CreateObject(HandleRegistry& handles, ObjectType type);

// Writes the render-settings defaults into `settings`; the frame range is frame 0 at `fps`.
void SetRenderDefaults(Container& settings, double fps);

// The scene-file name of an object kind ("camera", "point_light", ...).
const char* ObjectTypeName(ObjectType type);

// The scene-file name of an animated channel ("position.x", "zoom", ...).
std::string ChannelName(const Channel& channel);

}  // namespace rh::scene
