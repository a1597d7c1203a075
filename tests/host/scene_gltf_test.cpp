// glTF files into documents: the fixture scene (tests/fixtures/gltf, written by
// make_fixtures.py) in its three forms, mirrored into the host's frame and animated; files
// refused with their place; real files of Debian's assimp-testmodels where installed. What the
// renderer makes of them is render_gltf_test's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/json_reader.h"
#include "core/vecmath.h"
#include "scene/gltf_loader.h"
#include "scene/limits.h"
#include "scene/loader.h"

namespace rh::scene {
namespace {

const std::string kGltf = std::string(VORN_FIXTURES_DIR) + "/gltf/";
const std::string kAssimp = "/usr/share/assimp/models/glTF2/";
constexpr double kPi = 3.14159265358979323846;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const Object* Find(const Document& doc, const std::string& name) {
    for (const auto& o : doc.objects)
        if (o->name == name) return o.get();
    return nullptr;
}

void ExpectNear(const Vec3& a, const Vec3& b, double tolerance = 1e-6) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

struct Refusal {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* message;  // after "<file>: "
};

// Each triangle's normal by its winding (the cross product of its edges, as long as twice its
// area), in the host's frame.
std::vector<Vec3> WindingNormals(const Mesh& mesh) {
    std::vector<Vec3> normals;
    for (const auto& t : mesh.triangles) {
        const Vec3 p0 = ToVector(mesh.positions[t[0]]), p1 = ToVector(mesh.positions[t[1]]),
                   p2 = ToVector(mesh.positions[t[2]]);
        normals.push_back(Cross(p1 - p0, p2 - p0));
    }
    return normals;
}

// Whether every triangle of `mesh` faces -z by its winding (+z in the file, before the mirror),
// and their area.
double AreaFacingMinusZ(const Mesh& mesh) {
    double area = 0;
    for (const Vec3& n : WindingNormals(mesh)) {
        EXPECT_LT(n.z, 0.0) << "a triangle turned away";
        EXPECT_NEAR(n.x, 0.0, 1e-9);
        EXPECT_NEAR(n.y, 0.0, 1e-9);
        area += 0.5 * Length(n);
    }
    return area;
}

class GltfLoader : public ::testing::Test {
protected:
    std::unique_ptr<Document> Load(const std::string& path, std::string* error = nullptr,
                                   int32_t filter = scene::kLoadObjects | scene::kLoadMaterials) {
        LoadOptions options;
        options.filter = filter;
        std::string e;
        auto doc = LoadScene(handles, path, options, &e);
        if (error)
            *error = e;
        else
            EXPECT_TRUE(doc) << e;
        return doc;
    }

    // A fixture (the embedded scene unless named) with `change` applied, loaded as if it were
    // tests/fixtures/gltf/case.gltf.
    std::unique_ptr<Document> LoadChanged(const std::function<void(nlohmann::json&)>& change, std::string* error,
                                          const std::string& fixture = "animated_embedded.gltf") {
        nlohmann::json j = nlohmann::json::parse(ReadText(kGltf + fixture));
        change(j);
        return LoadSceneText(handles, j.dump(), kGltf + "case.gltf", LoadOptions{}, error);
    }

    void At(Document& doc, double seconds) {
        doc.time = Time{seconds * 30.0, 30.0};
        doc.ExecutePasses();
    }

    HandleRegistry handles;
};

TEST_F(GltfLoader, ReadsTheSameSceneFromEveryForm) {
    for (const char* name : {"animated.gltf", "animated.glb", "animated_embedded.gltf"}) {
        SCOPED_TRACE(name);
        auto doc = Load(kGltf + name);
        ASSERT_TRUE(doc);
        std::vector<std::pair<std::string, ObjectType>> objects;
        for (const auto& o : doc->objects) objects.emplace_back(o->name, o->object_type());
        const std::vector<std::pair<std::string, ObjectType>> expected = {{"Camera", kCamera},   {"Sun", kDistantLight},
                                                                          {"Lamp", kPointLight}, {"Picture", kMesh},
                                                                          {"Spinner", kNull},    {"Box", kMesh}};
        EXPECT_EQ(objects, expected);
        EXPECT_EQ(Find(*doc, "Box")->parent, Find(*doc, "Spinner"));
        EXPECT_EQ(doc->render_view->scene_camera, Find(*doc, "Camera"));
        EXPECT_TRUE(doc->notes.empty()) << doc->notes.front();

        // zoom = 2 tan(yfov / 2) * aspect; a square camera makes a square picture.
        EXPECT_DOUBLE_EQ(Find(*doc, "Camera")->data.data.GetReal(kCameraZoom, 0), 2.0 * std::tan(0.35) * 1.0);
        const Container& settings = doc->render_data->data.data;
        EXPECT_EQ(settings.GetLong(scene::kSettingWidth, 0), 320);
        EXPECT_EQ(settings.GetLong(scene::kSettingHeight, 0), 320);
        EXPECT_EQ(Seconds(settings.GetTime(scene::kSettingFrameTo)), 1.0);  // one second of animation
        EXPECT_EQ(doc->fps, 30.0);

        ASSERT_EQ(doc->materials.size(), 2u);
        const Material& checker = *doc->materials[0];
        EXPECT_EQ(checker.name, "Checker");
        ASSERT_TRUE(checker.color.texture);
        EXPECT_EQ(checker.color.texture->name, "images/0");
        EXPECT_EQ(checker.color.texture->wrap_u, Texture::Wrap::ClampToEdge);
        ASSERT_TRUE(checker.color.texture->image);
        EXPECT_EQ(checker.color.texture->image->width, 4);
        // The red texel is the top left one: v runs down from the top.
        const Vec3 top_left = checker.color.texture->Sample(0.1, 0.1);
        ExpectNear(top_left, {1, 0, 0});
        const Material& red = *doc->materials[1];
        ExpectNear(red.color.color, {0.9, 0.15, 0.1});
        EXPECT_TRUE(red.luminance.enabled);
        ExpectNear(red.luminance.color, {0.1, 0, 0});
        EXPECT_EQ(Find(*doc, "Picture")->material, &checker);
    }
}

TEST_F(GltfLoader, MirrorsZAndKeepsSurfacesFacingOut) {
    auto doc = Load(kGltf + "animated.gltf");
    ASSERT_TRUE(doc);
    At(*doc, 0);
    // The camera at glTF (0, 1, 6) looking down -z sits at z = -6 looking along +z.
    const Object& camera = *Find(*doc, "Camera");
    ExpectNear(camera.mg.off, {0, 1, -6});
    ExpectNear(camera.mg.v1, {1, 0, 0});
    ExpectNear(camera.mg.v2, {0, 1, 0});
    ExpectNear(camera.mg.v3, {0, 0, 1});
    // The sun, turned 45 degrees down about x, shines down and away from the camera.
    ExpectNear(Find(*doc, "Sun")->mg.v3, {0, -std::sqrt(0.5), std::sqrt(0.5)});
    // The quad's triangles keep NORMAL's side (toward the camera) in their winding.
    const Mesh& quad = *Find(*doc, "Picture")->mesh;
    ASSERT_EQ(quad.triangles.size(), 2u);
    ASSERT_EQ(quad.uvs.size(), 4u);
    for (const auto& t : quad.triangles) {
        const Vec3 p0 = ToVector(quad.positions[t[0]]), p1 = ToVector(quad.positions[t[1]]),
                   p2 = ToVector(quad.positions[t[2]]);
        ExpectNear(Normalize(Cross(p1 - p0, p2 - p0)), ToVector(quad.normals[t[0]]));
        ExpectNear(ToVector(quad.normals[t[0]]), {0, 0, -1});
    }
    // The box has no normals (flat) and twelve triangles.
    EXPECT_TRUE(Find(*doc, "Box")->mesh->normals.empty());
    EXPECT_EQ(Find(*doc, "Box")->mesh->triangles.size(), 12u);
    // Point lights get the illuminance they give the centre of the scene's bounds: 20 cd at
    // sqrt(17.6225) from (0.15, 1, 0).
    EXPECT_NEAR(Find(*doc, "Lamp")->data.data.GetReal(kLightIntensity, 0), 20.0 / 17.6225, 1e-6);
}

TEST_F(GltfLoader, AnimatedParentMovesItsChild) {
    auto doc = Load(kGltf + "animated.glb");
    ASSERT_TRUE(doc);
    const Object& box = *Find(*doc, "Box");
    struct Case {
        double seconds;
        Vec3 off;      // STEP translation of the parent plus the child's own (0, 1, 0)
        double angle;  // LINEAR (slerp) turn of the parent about y, degrees
        double scale;  // CUBICSPLINE scale of the child
    };
    const Case cases[] = {
        {0.0, {1.6, 1.0, 0}, 0, 1.0},
        // Hermite halfway between 1 (out-tangent 0.5) and 1.3 (in-tangent 0), interval 0.5.
        {0.25, {1.6, 1.0, 0}, 22.5, 0.5 + 0.125 * 0.5 * 0.5 + 0.5 * 1.3},
        {0.75, {1.6, 1.4, 0}, 67.5, 0.5 * 1.3 + 0.5 - (0.125 * 0.5 * -0.5)},
        {1.0, {1.6, 1.8, 0}, 90, 1.0},
        {5.0, {1.6, 1.8, 0}, 90, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        At(*doc, c.seconds);
        ExpectNear(box.mg.off, c.off);
        // glTF's turn about y moves x toward -z; mirrored, toward +z.
        const double a = c.angle * kPi / 180.0;
        ExpectNear(box.mg.v1, Vec3{std::cos(a), 0, std::sin(a)} * c.scale);
        ExpectNear(box.mg.v2, Vec3{0, 1, 0} * c.scale);
    }
    // A copy keeps the hierarchy and evaluates alike.
    auto copy = doc->Clone();
    ASSERT_TRUE(copy);
    At(*doc, 0.6);
    At(*copy, 0.6);
    const Object& copied = *Find(*copy, "Box");
    EXPECT_EQ(copied.parent, Find(*copy, "Spinner"));
    ExpectNear(copied.mg.off, box.mg.off, 0);
    ExpectNear(copied.mg.v1, box.mg.v1, 0);
}

// A file leaves to the viewer what it lacks: the first perspective camera looks (orthographic
// ones are skipped with a note; with none, the editor camera frames the scene), and a file
// without lights is lit by a key light from the camera with a little ambient light.
TEST_F(GltfLoader, CamerasAndLightsAsViewersShowThem) {
    using nlohmann::json;
    const json ortho = {{"type", "orthographic"},
                        {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 10}}}};
    // No lights, and the camera turning (the arm's rotation keys), so that a light under it turns too.
    auto no_lights = [](json& j) {
        j.erase("extensions");
        j.erase("extensionsUsed");
        j["nodes"][1].erase("extensions");
        j["nodes"][2].erase("extensions");
        j["animations"][0]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}});
    };
    const std::string ortho_note =
        "/nodes/0/camera: the orthographic camera of node \"Camera\" skipped: only perspective cameras are looked "
        "through";
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        const char* camera;  // the scene camera; null: the editor camera
        int32_t height;      // the picture's, 320 wide: the scene camera's aspect ratio
        bool lit_by_default;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"the file's camera and lights", [](json&) {}, "Camera", 320, false, {}},
        {"orthographic, then perspective",
         [&](json& j) {
             j["cameras"].push_back(j["cameras"][0]);
             j["cameras"][1]["perspective"]["aspectRatio"] = 2.0;
             j["cameras"][0] = ortho;
             j["nodes"].push_back({{"name", "Eye"}, {"camera", 1}, {"translation", {0, 1, 8}}});
             j["scenes"][0]["nodes"].push_back(6);
         },
         "Eye",
         160,
         false,
         {ortho_note}},
        {"orthographic only", [&](json& j) { j["cameras"][0] = ortho; }, nullptr, 240, false, {ortho_note}},
        {"no lights", no_lights, "Camera", 320, true, {}},
        {"no lights, orthographic only",
         [&](json& j) {
             no_lights(j);
             j["cameras"][0] = ortho;
         },
         nullptr,
         240,
         true,
         {ortho_note}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto doc = LoadChanged(c.change, &error);
        ASSERT_TRUE(doc) << error;
        EXPECT_EQ(doc->notes, c.notes);
        Container& settings = doc->render_data->data.data;
        EXPECT_EQ(settings.GetLong(scene::kSettingHeight, 0), c.height);
        const Object* camera = doc->render_view->scene_camera;
        if (c.camera) {
            ASSERT_TRUE(camera);
            EXPECT_EQ(camera->name, c.camera);
        } else {
            EXPECT_EQ(camera, nullptr);
            // The skipped camera's node only carries its children; the editor camera frames the
            // scene (render_gltf_test renders it).
            EXPECT_EQ(Find(*doc, "Camera")->object_type(), kNull);
        }
        const Object* light = Find(*doc, "Default light");
        const Vec3 ambient = settings.GetVector(scene::kSettingAmbient, Vec3{});
        if (!c.lit_by_default) {
            EXPECT_EQ(light, nullptr);
            ExpectNear(ambient, {0.1, 0.1, 0.1});
            continue;
        }
        ASSERT_TRUE(light);
        ExpectNear(ambient, {0.3, 0.3, 0.3});
        EXPECT_EQ(light->object_type(), kDistantLight);
        EXPECT_EQ(light->parent, camera);
        EXPECT_EQ(light->data.data.GetReal(kLightIntensity, 0), 0.7);
        EXPECT_FALSE(light->data.data.GetBool(kLightShadows, true));
        // It shines along the view of the camera that renders, as that camera turns.
        for (double seconds : {0.0, 0.6}) {
            At(*doc, seconds);
            ExpectNear(Normalize(light->mg.v3), Normalize(doc->RenderCamera()->mg.v3));
        }
        if (camera) EXPECT_GT(Length(camera->mg.v3 - Vec3{0, 0, 1}), 0.1) << "the camera did not turn";
    }
}

// Strips and fans are triangles, drawn as viewers draw them; points and lines are skipped with
// a note. Every other triangle of a strip runs the other way round: each keeps the side the
// file's face, through the mirror.
TEST_F(GltfLoader, DrawsStripsAndFansAndSkipsPointsAndLines) {
    auto doc = Load(kGltf + "modes.gltf");
    ASSERT_TRUE(doc);
    struct Case {
        const char* node;
        size_t triangles;  // 0: skipped, the node a null
        double area;
    };
    const Case cases[] = {
        {"Points", 0, 0},
        {"Lines", 0, 0},
        {"Line loop", 0, 0},
        {"Line strip", 0, 0},
        {"Strip", 6, 3.0},
        {"Indexed strip", 6, 3.0},
        {"Fan", 6, 1.5 * std::sqrt(3.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const Object* object = Find(*doc, c.node);
        ASSERT_TRUE(object);
        if (c.triangles == 0) {
            EXPECT_EQ(object->object_type(), kNull);
            continue;
        }
        ASSERT_TRUE(object->mesh);
        EXPECT_EQ(object->mesh->triangles.size(), c.triangles);
        EXPECT_NEAR(AreaFacingMinusZ(*object->mesh), c.area, 1e-6);
    }
    // A list and a strip on the same accessors make meshes of their own.
    const Object* list = Find(*doc, "Shared/0");
    const Object* strip = Find(*doc, "Shared/1");
    ASSERT_TRUE(list && strip);
    EXPECT_EQ(list->mesh->triangles.size(), 2u);
    EXPECT_EQ(strip->mesh->triangles.size(), 4u);
    const std::vector<std::string> notes = {
        "/meshes/0/primitives/0: primitive mode 0 skipped: only triangles are drawn",
        "/meshes/1/primitives/0: primitive mode 1 skipped: only triangles are drawn",
        "/meshes/2/primitives/0: primitive mode 2 skipped: only triangles are drawn",
        "/meshes/3/primitives/0: primitive mode 3 skipped: only triangles are drawn",
    };
    EXPECT_EQ(doc->notes, notes);
    // Without lights or a camera, the document is lit from the editor camera.
    EXPECT_EQ(doc->render_view->scene_camera, nullptr);
    ASSERT_TRUE(Find(*doc, "Default light"));
    EXPECT_EQ(Find(*doc, "Default light")->parent, nullptr);

    // A strip or fan of fewer than three corners makes no triangle.
    using nlohmann::json;
    const Refusal refusals[] = {
        {"strip", [](json& j) { j["accessors"][0]["count"] = 2; },
         "/meshes/4/primitives/0/attributes/POSITION: 2 corners do not make a triangle"},
        {"indexed strip", [](json& j) { j["accessors"][1]["count"] = 2; },
         "/meshes/5/primitives/0/indices: 2 corners do not make a triangle"},
        {"fan", [](json& j) { j["accessors"][3]["count"] = 2; },
         "/meshes/6/primitives/0/attributes/POSITION: 2 corners do not make a triangle"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(LoadChanged(c.change, &error, "modes.gltf"));
        EXPECT_EQ(error, kGltf + "case.gltf: " + c.message);
    }
}

TEST_F(GltfLoader, FiltersObjectsOrMaterials) {
    auto objects = Load(kGltf + "animated.gltf", nullptr, scene::kLoadObjects);
    ASSERT_TRUE(objects);
    EXPECT_TRUE(objects->materials.empty());
    EXPECT_EQ(objects->objects.size(), 6u);
    for (const auto& o : objects->objects) EXPECT_EQ(o->material, nullptr);
    auto materials = Load(kGltf + "animated.gltf", nullptr, scene::kLoadMaterials);
    ASSERT_TRUE(materials);
    EXPECT_TRUE(materials->objects.empty());
    EXPECT_EQ(materials->materials.size(), 2u);
}

TEST_F(GltfLoader, NotesWhatItIgnores) {
    std::string error;
    auto doc = LoadChanged(
        [](nlohmann::json& j) {
            using nlohmann::json;
            j["meshes"][1]["primitives"].push_back({{"attributes", {{"POSITION", 4}}}, {"mode", 1}});
            j["materials"][0]["normalTexture"] = {{"index", 0}};
            j["materials"][0]["alphaMode"] = "BLEND";
            j["extensionsUsed"].push_back("KHR_texture_transform");
            j["extensions"]["KHR_lights_punctual"]["lights"][1]["type"] = "spot";
            j["extensions"]["KHR_lights_punctual"]["lights"][1]["spot"] = json::object();
            j["animations"][0]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 3}, {"path", "weights"}}}});
        },
        &error);
    ASSERT_TRUE(doc) << error;
    const std::vector<std::string> expected = {
        "/extensionsUsed: extension KHR_texture_transform ignored",
        "/materials/0: normal texture ignored",
        "/materials/0: alpha mode BLEND ignored: drawn opaque",
        "/extensions/KHR_lights_punctual/lights/1: a spot light is drawn as a point light",
        "/meshes/1/primitives/1: primitive mode 1 skipped: only triangles are drawn",
        "/animations/0/channels/3: morph weights ignored",
    };
    EXPECT_EQ(doc->notes, expected);
    // The box keeps its triangles; the lines are not drawn.
    EXPECT_EQ(Find(*doc, "Box")->mesh->triangles.size(), 12u);
}

TEST_F(GltfLoader, RefusesMalformedFilesWithPlaceAndFault) {
    using nlohmann::json;
    const Refusal cases[] = {
        {"version", [](json& j) { j["asset"]["version"] = "1.0"; },
         "/asset/version: glTF 1.0 is not supported, only 2.x"},
        {"required extension", [](json& j) { j["extensionsRequired"] = {"KHR_draco_mesh_compression"}; },
         "/extensionsRequired/0: the required extension KHR_draco_mesh_compression is not supported"},
        {"accessor index", [](json& j) { j["meshes"][0]["primitives"][0]["indices"] = 99; },
         "/meshes/0/primitives/0/indices: index 99 is out of range: the file has 10 accessors"},
        {"node index", [](json& j) { j["nodes"][4]["children"][0] = 6; },
         "/nodes/4/children/0: index 6 is out of range: the file has 6 nodes"},
        {"negative index", [](json& j) { j["nodes"][0]["camera"] = -1; },
         "/nodes/0/camera: expected a whole number not below 0"},
        {"buffer view past its buffer", [](json& j) { j["bufferViews"][9]["byteLength"] = 109; },
         "/bufferViews/9: bytes 400 to 509 lie past the end of buffer 0 (508 bytes)"},
        {"accessor past its view", [](json& j) { j["accessors"][0]["count"] = 5; },
         "/accessors/0: 5 elements from byte 0 lie past the end of buffer view 0 (48 bytes)"},
        {"count overflowing 64 bits",
         [](json& j) {
             j["accessors"][0]["count"] = uint64_t(1) << 53;
             j["bufferViews"][0]["byteStride"] = 12;
         },
         "/accessors/0: 9007199254740992 elements from byte 0 lie past the end of buffer view 0 (48 bytes)"},
        {"offset past its view", [](json& j) { j["accessors"][1]["byteOffset"] = uint64_t(1) << 52; },
         "/accessors/1: 4 elements from byte 4503599627370496 lie past the end of buffer view 1 (48 bytes)"},
        {"component type", [](json& j) { j["accessors"][0]["componentType"] = 5124; },
         "/accessors/0/componentType: unknown component type 5124"},
        {"accessor type", [](json& j) { j["accessors"][0]["type"] = "VEC5"; },
         "/accessors/0/type: unknown accessor type \"VEC5\""},
        {"positions of the wrong type", [](json& j) { j["accessors"][0]["type"] = "VEC2"; },
         "/accessors/0: /meshes/0/primitives/0/attributes/POSITION needs VEC3 of floats, not VEC2 of floats"},
        {"indices of floats", [](json& j) { j["meshes"][0]["primitives"][0]["indices"] = 6; },
         "/accessors/6: /meshes/0/primitives/0/indices needs SCALAR unsigned integers, not SCALAR of floats"},
        {"index past the vertices", [](json& j) { j["meshes"][0]["primitives"][0]["indices"] = 5; },
         "/accessors/5: index 4 (element 6) is past the 4 vertices of /meshes/0/primitives/0"},
        {"broken triangles", [](json& j) { j["accessors"][3]["count"] = 5; },
         "/meshes/0/primitives/0/indices: 5 corners do not make whole triangles"},
        {"attribute count", [](json& j) { j["accessors"][1]["count"] = 3; },
         "/meshes/0/primitives/0/attributes/NORMAL: 3 elements for 4 positions"},
        {"cycle", [](json& j) { j["nodes"][5]["children"] = {4}; },
         "/nodes/5/children/0: node 4 is its own ancestor: the nodes form a cycle"},
        {"own child", [](json& j) { j["nodes"][5]["children"] = {5}; }, "/nodes/5/children/0: node 5 is its own child"},
        {"two parents", [](json& j) { j["nodes"][3]["children"] = {5}; },
         "/nodes/4/children/0: node 5 has a second parent: node 3 is its parent already"},
        {"root with a parent", [](json& j) { j["scenes"][0]["nodes"].push_back(5); },
         "/scenes/0/nodes/5: node 5 is not a root: node 4 is its parent"},
        {"scene index", [](json& j) { j["scene"] = 1; }, "/scene: index 1 is out of range: the file has 1 scenes"},
        {"zero rotation",
         [](json& j) {
             j["nodes"][1]["rotation"] = {0, 0, 0, 0};
         },
         "/nodes/1/rotation: not a rotation: zero length"},
        {"missing buffer", [](json& j) { j["buffers"][0]["uri"] = "missing.bin"; },
         "/buffers/0/uri: \"missing.bin\" does not exist"},
        {"missing image", [](json& j) { j["images"][0]["uri"] = "missing.png"; },
         "/images/0: \"missing.png\" does not load: cannot be read: it does not exist"},
        {"broken image", [](json& j) { j["images"][0]["uri"] = "data:image/png;base64,AAAA"; },
         "/images/0: does not decode: not a PNG or JPEG picture"},
        {"camera without znear", [](json& j) { j["cameras"][0]["perspective"].erase("znear"); },
         "/cameras/0/perspective: missing key \"znear\""},
        {"wrap mode", [](json& j) { j["samplers"][0]["wrapS"] = 1; }, "/samplers/0/wrapS: unknown wrap mode 1"},
        {"key count", [](json& j) { j["accessors"][7]["count"] = 2; },
         "/animations/0/samplers/0/output: 2 values for 3 key times"},
        {"sparse", [](json& j) { j["accessors"][0]["sparse"] = json::object(); },
         "/accessors/0/sparse: sparse accessors are not supported"},
        {"no asset", [](json& j) { j.erase("asset"); }, "/: missing key \"asset\""},
        {"short data", [](json& j) { j["buffers"][0]["byteLength"] = 512; },
         "/buffers/0/uri: a data URI that does not decode: it holds 508 bytes, byteLength says 512"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto doc = LoadChanged(c.change, &error);
        EXPECT_FALSE(doc);
        EXPECT_EQ(error, kGltf + "case.gltf: " + c.message);
    }
}

TEST_F(GltfLoader, RefusesNonFiniteValuesInBuffersAndBrokenBinaries) {
    std::string error;
    EXPECT_FALSE(Load(kGltf + "broken_infinite.gltf", &error));
    EXPECT_EQ(error, kGltf + "broken_infinite.gltf: /accessors/0: element 0 is not a finite number");

    const std::string glb = ReadText(kGltf + "animated.glb");
    struct Cut {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string lying = glb;
    lying[8] = char(0xff);  // says it is longer than it is
    const Cut cuts[] = {
        {"header only", glb.substr(0, 12), "/: not a glTF binary: shorter than its header"},
        {"cut short", glb.substr(0, glb.size() / 2), "/: not a glTF binary: it says it is longer than the file"},
        {"length", lying, "/: not a glTF binary: it says it is longer than the file"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LoadSceneText(handles, c.bytes, "cut.glb", LoadOptions{}, &error));
        EXPECT_EQ(error, std::string("cut.glb: ") + c.message);
    }
}

TEST_F(GltfLoader, JsonMeshObjectsBringTheMeshesOfAGltfFile) {
    std::string error;
    LoadOptions options;
    const std::string text = R"({"materials": [{"name": "grey", "color": [0.5, 0.5, 0.5]}],
      "objects": [{"kind": "mesh", "name": "Props", "file": "animated.glb", "position": [0, 0, 10],
                   "material": "grey"},
                  {"kind": "sphere", "name": "After"}]})";
    auto doc = LoadSceneText(handles, text, kGltf + "props.scene.json", options, &error);
    ASSERT_TRUE(doc) << error;
    std::vector<std::string> names;
    for (const auto& o : doc->objects) names.push_back(o->name);
    // Cameras and lights of the file are left out; their nodes only carry transforms.
    const std::vector<std::string> expected = {"Props", "Camera", "Sun", "Lamp", "Picture", "Spinner", "Box", "After"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Find(*doc, "Camera")->object_type(), kNull);
    EXPECT_EQ(Find(*doc, "Picture")->parent, Find(*doc, "Props"));
    EXPECT_EQ(Find(*doc, "Picture")->material->name, "Checker");
    EXPECT_EQ(doc->materials.size(), 3u);
    At(*doc, 0);
    ExpectNear(Find(*doc, "Box")->mg.off, {1.6, 1.0, 10});

    // Another object naming the file (by another spelling) gets objects of its own, with the
    // meshes and materials of the first: the file is read and built once.
    const std::string twice = R"({"objects": [{"kind": "mesh", "name": "A", "file": "animated.glb"},
                                              {"kind": "mesh", "name": "B", "file": "./animated.glb"}]})";
    doc = LoadSceneText(handles, twice, kGltf + "props.scene.json", options, &error);
    ASSERT_TRUE(doc) << error;
    ASSERT_EQ(doc->objects.size(), 14u);
    const Object& first = *doc->objects[4];
    const Object& second = *doc->objects[11];
    EXPECT_EQ(first.name, "Picture");
    EXPECT_EQ(second.name, "Picture");
    EXPECT_EQ(second.parent, doc->objects[7].get());
    EXPECT_EQ(first.mesh, second.mesh);
    EXPECT_EQ(first.material, second.material);
    EXPECT_EQ(doc->materials.size(), 2u);

    // A broken file names the scene file's place and the glTF file's.
    const std::string broken = R"({"objects": [{"kind": "mesh", "file": "broken_infinite.gltf"}]})";
    EXPECT_FALSE(LoadSceneText(handles, broken, kGltf + "props.scene.json", options, &error));
    EXPECT_EQ(error, kGltf + "props.scene.json: /objects/0/file: mesh \"" + kGltf +
                         "broken_infinite.gltf\" does not load: /accessors/0: element 0 is not a finite number");
}

// ---- Hostile files (tests/fixtures/gltf/hostile/make_hostile.py) ----------------------------

// The hostile files, written once for the program into a temporary folder by the generator;
// its tests are skipped where it cannot run (no python3, or no symbolic links).
class HostileGltf : public GltfLoader {
protected:
    static void SetUpTestSuite() {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("hostile_gltf_" + std::to_string(std::random_device{}()) + "_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) return;
        folder_ = new std::string(folder.string());
        const std::string command =
            "python3 \"" + kGltf + "hostile/make_hostile.py\" \"" + *folder_ + "\" > /dev/null 2>&1";
        made_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (folder_) std::filesystem::remove_all(*folder_, ignored);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!made_) GTEST_SKIP() << "make_hostile.py did not run: python3 is needed";
    }

    static std::string Case(const std::string& name) { return *folder_ + "/cases/" + name; }

    // Each file of `cases` refused with its message (after "<file>: "), or loaded (null).
    void ExpectOutcomes(const std::vector<std::pair<const char*, const char*>>& cases) {
        for (const auto& [file, fault] : cases) {
            SCOPED_TRACE(file);
            std::string error;
            auto doc = LoadScene(handles, Case(file), LoadOptions{}, &error);
            if (fault) {
                EXPECT_FALSE(doc);
                EXPECT_EQ(error, Case(file) + ": " + fault);
            } else {
                EXPECT_TRUE(doc) << error;
            }
        }
    }

    static std::string* folder_;
    static bool made_;
};
std::string* HostileGltf::folder_ = nullptr;
bool HostileGltf::made_ = false;

// A BIN chunk whose length counts its own header reached 8 bytes past the file into the
// vertices; every chunk is checked against the file before anything reads it.
TEST_F(HostileGltf, BinaryChunksLieInsideTheFile) {
    ExpectOutcomes({
        {"bin_chunk_counts_header.glb",
         "/: not a glTF binary: chunk 1 says it holds 36 bytes from byte 312, past the end of the file (340 bytes)"},
        {"chunk_header_cut.glb", "/: not a glTF binary: the end of the file cuts the header of chunk 1"},
    });
}

// Buffers and pictures are read from the file's folder and below only; data URIs decode or
// say why not.
TEST_F(HostileGltf, FilesAreReadOnlyFromTheFilesFolder) {
    ExpectOutcomes({
        {"image_absolute.gltf", "/images/0/uri: outside the file's folder"},
        {"image_dotdot.gltf", "/images/0/uri: outside the file's folder"},
        {"image_percent_dotdot.gltf", "/images/0/uri: outside the file's folder"},
        {"image_linked_folder.gltf", "/images/0/uri: outside the file's folder"},
        {"buffer_etc_shadow.gltf", "/buffers/0/uri: outside the file's folder"},
        {"buffer_backslash.gltf", "/buffers/0/uri: outside the file's folder"},
        {"buffer_linked_file.gltf", "/buffers/0/uri: outside the file's folder"},
        {"buffer_subfolder.gltf", nullptr},
        {"buffer_data_broken.gltf",
         "/buffers/0/uri: a data URI that does not decode: its data is not base64: character 0 is '@'"},
        {"image_data_unknown_type.gltf",
         "/images/0/uri: a data URI that does not decode: its media type \"image/webp\" is not read"},
    });
    // The same checks on URIs written into the fixture scene.
    using nlohmann::json;
    const std::pair<std::function<void(json&)>, const char*> uris[] = {
        {[](json& j) { j["buffers"][0]["uri"] = "sub/../animated.bin"; }, "/buffers/0/uri: outside the file's folder"},
        {[](json& j) { j["buffers"][0]["uri"] = "C:/animated.bin"; }, "/buffers/0/uri: outside the file's folder"},
        {[](json& j) { j["images"][0]["uri"] = "file:///etc/passwd"; }, "/images/0/uri: outside the file's folder"},
        {[](json& j) { j["images"][0]["uri"] = "checker.png%00/../../x"; }, "/images/0/uri: outside the file's folder"},
        {[](json& j) { j["buffers"][0]["uri"] = "data:application/octet-stream;base64,AAA"; },
         "/buffers/0/uri: a data URI that does not decode: it holds 2 bytes, byteLength says 508"},
        {[](json& j) { j["buffers"][0]["uri"] = "data:application/octet-stream,AAAA"; },
         "/buffers/0/uri: a data URI that does not decode: only base64 data is read, not "
         "\"application/octet-stream\""},
        {[](json& j) { j["images"][0]["uri"] = "data:image/png;base64,"; },
         "/images/0/uri: a data URI that does not decode: it holds no data"},
    };
    for (const auto& [change, fault] : uris) {
        SCOPED_TRACE(fault);
        std::string error;
        EXPECT_FALSE(LoadChanged(change, &error));
        EXPECT_EQ(error, kGltf + "case.gltf: " + fault);
    }
}

// A file cannot make the document hold more than it stores: zeros that no buffer view stores
// are bounded, a scene lists each root once, and the document's budget (scene/limits.h) is
// counted before anything is built.
TEST_F(HostileGltf, WhatTheDocumentHoldsIsBounded) {
    ExpectOutcomes({
        {"zeros_primitives.gltf",
         "/accessors/0/count: 16777215 elements without a buffer view: the zeros a file leaves unstored may stand "
         "for 4 MiB at most"},
        {"zeros_samplers.gltf",
         "/accessors/0/count: 16777216 elements without a buffer view: the zeros a file leaves unstored may stand "
         "for 4 MiB at most"},
        {"instanced_primitives.gltf", "/nodes/333: more than 1000000 objects"},
        {"root_listed_twice.gltf", "/scenes/0/nodes/1: node 0 is listed a second time (first at /scenes/0/nodes/0)"},
        {"aliased_triangles.glb", "/meshes/0/primitives/90: more than 30000000 triangles"},
        {"aliased_strips.glb", "/meshes/0/primitives/30: more than 30000000 triangles"},
        {"aliased_keys.glb", "/animations/0/channels/19: more than 20000000 animation keys"},
        {"empty_materials.gltf", "/materials: the file's elements up to here would take tinygltf more than 512 MiB"},
    });
    // A JSON scene's objects count against the same budget as the glTF file's it names.
    const std::string scene = R"({"objects": [{"kind": "mesh", "file": "instanced_primitives.gltf"}]})";
    std::string error;
    EXPECT_FALSE(LoadSceneText(handles, scene, Case("instanced.scene.json"), LoadOptions{}, &error));
    EXPECT_EQ(error, Case("instanced.scene.json") + ": /objects/0/file: mesh \"" + Case("instanced_primitives.gltf") +
                         "\" does not load: /nodes/333: more than 1000000 objects");
}

// The limits themselves, each refused one past it with its name and place.
TEST_F(GltfLoader, DocumentBudgetRefusesOnePastEachLimit) {
    struct Limit {
        void (DocumentBudget::*add)(uint64_t, const std::string&);
        uint64_t limit;
        const char* what;
    };
    const Limit limits[] = {
        {&DocumentBudget::AddObjects, kMaxObjects, "objects"},
        {&DocumentBudget::AddTriangles, kMaxTriangles, "triangles"},
        {&DocumentBudget::AddPixels, kMaxPixels, "pixels"},
        {&DocumentBudget::AddAnimationKeys, kMaxAnimationKeys, "animation keys"},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.what);
        DocumentBudget budget;
        (budget.*l.add)(l.limit - 1, "/a");
        (budget.*l.add)(1, "/b");
        try {
            (budget.*l.add)(1, "/c");
            ADD_FAILURE() << "one past the limit was taken";
        } catch (const json::Fault& fault) {
            EXPECT_EQ(fault.place, "/c");
            EXPECT_EQ(fault.what, "more than " + std::to_string(l.limit) + " " + l.what);
        }
        // A count too large to add without overflow is refused as well.
        EXPECT_THROW((budget.*l.add)(UINT64_MAX, "/d"), json::Fault);
    }
}

// What the file shares is built once and shared: a mesh by every primitive that draws from
// the same accessors, a track by every channel that plays one sampler alike, a picture by every
// image of one buffer view. What nothing reads (extras, unknown extension payloads) costs
// nothing, however large.
TEST_F(HostileGltf, WhatTheFileSharesIsBuiltOnce) {
    std::string error;
    auto shared = LoadScene(handles, Case("zeros_shared.gltf"), LoadOptions{}, &error);
    ASSERT_TRUE(shared) << error;
    ASSERT_EQ(shared->objects.size(), 17u);  // and the default light of a file without lights
    EXPECT_EQ(shared->objects.back()->name, "Default light");
    shared->objects.pop_back();
    for (const auto& o : shared->objects) {
        EXPECT_EQ(o->mesh, shared->objects[0]->mesh);
        ASSERT_EQ(o->trs_animation.size(), 1u);
        EXPECT_EQ(o->trs_animation[0].times.begin(), shared->objects[0]->trs_animation[0].times.begin());
        EXPECT_EQ(o->trs_animation[0].values.begin(), shared->objects[0]->trs_animation[0].values.begin());
    }
    EXPECT_EQ(shared->objects[0]->mesh->triangles.size(), size_t(1) << 16);

    auto pictures = LoadScene(handles, Case("images_one_view.glb"), LoadOptions{}, &error);
    ASSERT_TRUE(pictures) << error;
    ASSERT_EQ(pictures->materials.size(), 12u);
    for (const auto& m : pictures->materials) {
        ASSERT_TRUE(m->color.texture);
        EXPECT_EQ(m->color.texture->image, pictures->materials[0]->color.texture->image);
    }
    EXPECT_EQ(pictures->materials[0]->color.texture->image->width, 8192);

    auto extras = LoadScene(handles, Case("extras_32mb.gltf"), LoadOptions{}, &error);
    EXPECT_TRUE(extras) << error;
    auto extension = LoadScene(handles, Case("extension_32mb.gltf"), LoadOptions{}, &error);
    ASSERT_TRUE(extension) << error;
    EXPECT_EQ(extension->notes, std::vector<std::string>{"/materials/0: extension VENDOR_payload ignored"});

    // 400 JSON mesh objects naming one glTF file: one mesh and one material for all.
    auto many = LoadScene(handles, Case("many_objects.scene.json"), LoadOptions{}, &error);
    ASSERT_TRUE(many) << error;
    ASSERT_EQ(many->objects.size(), 800u);
    EXPECT_EQ(many->materials.size(), 1u);
    for (size_t i = 1; i < many->objects.size(); i += 2) EXPECT_EQ(many->objects[i]->mesh, many->objects[1]->mesh);
}

// Primitives that share a large vertex array keep only the vertices they draw.
TEST_F(GltfLoader, APrimitiveKeepsOnlyTheVerticesItDraws) {
    using nlohmann::json;
    std::string error;
    auto doc = LoadChanged(
        [](json& j) {
            // The second of the box's 12 triangles alone (its corners 0, 3 and 1), on the box's
            // 8 vertices and on 30 zeros.
            j["accessors"].push_back(
                {{"bufferView", 5}, {"byteOffset", 6}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}});
            j["accessors"].push_back({{"componentType", 5126}, {"count", 30}, {"type", "VEC3"}});
            j["meshes"][1]["primitives"].push_back({{"attributes", {{"POSITION", 4}}}, {"indices", 10}});
            j["meshes"][1]["primitives"].push_back({{"attributes", {{"POSITION", 11}}}, {"indices", 10}});
        },
        &error);
    ASSERT_TRUE(doc) << error;
    ASSERT_EQ(Find(*doc, "Box")->object_type(), kNull);  // three primitives: an object each
    const Mesh& whole = *Find(*doc, "Box/0")->mesh;
    EXPECT_EQ(whole.positions.size(), 8u);
    for (const char* name : {"Box/1", "Box/2"}) {
        SCOPED_TRACE(name);
        const Mesh& part = *Find(*doc, name)->mesh;
        ASSERT_EQ(part.positions.size(), 3u);
        ASSERT_EQ(part.triangles.size(), 1u);
    }
    // The kept vertices are the drawn ones, in the file's order (0, 1, 3).
    const Mesh& part = *Find(*doc, "Box/1")->mesh;
    for (size_t c = 0; c < 3; ++c)
        ExpectNear(ToVector(part.positions[part.triangles[0][c]]), ToVector(whole.positions[whole.triangles[1][c]]), 0);
    EXPECT_EQ(part.triangles[0], (std::array<uint32_t, 3>{0, 1, 2}));
}

// Cameras and colours are held to what the JSON format allows.
TEST_F(GltfLoader, RefusesCamerasAndColoursTheJsonFormatRefuses) {
    using nlohmann::json;
    const Refusal cases[] = {
        {"zoom 0",
         [](json& j) {
             j["cameras"][0]["perspective"]["yfov"] = 1e-300;
             j["cameras"][0]["perspective"]["aspectRatio"] = 1e-300;
         },
         "/cameras/0/perspective: yfov 1e-300 and aspect ratio 1e-300 give a zoom of 0: it must be finite and "
         "greater than 0"},
        {"infinite zoom",
         [](json& j) {
             j["cameras"][0]["perspective"]["yfov"] = 3.1415926535897927;
             j["cameras"][0]["perspective"]["aspectRatio"] = 1e300;
         },
         "/cameras/0/perspective: yfov 3.14159 and aspect ratio 1e+300 give a zoom of inf: it must be finite and "
         "greater than 0"},
        {"negative base colour",
         [](json& j) { j["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"][1] = -0.5; },
         "/materials/1/pbrMetallicRoughness/baseColorFactor/1: must not be negative"},
        {"negative emission", [](json& j) { j["materials"][1]["emissiveFactor"][2] = -1e300; },
         "/materials/1/emissiveFactor/2: must not be negative"},
        {"negative light colour", [](json& j) { j["extensions"]["KHR_lights_punctual"]["lights"][0]["color"][0] = -1; },
         "/extensions/KHR_lights_punctual/lights/0/color/0: must not be negative"},
        {"negative light intensity",
         [](json& j) { j["extensions"]["KHR_lights_punctual"]["lights"][1]["intensity"] = -20; },
         "/extensions/KHR_lights_punctual/lights/1/intensity: must not be negative"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(LoadChanged(c.change, &error));
        EXPECT_EQ(error, kGltf + "case.gltf: " + c.message);
    }
}

// ---- Files nobody here wrote (Debian's assimp-testmodels) ----------------------------------

class AssimpModels : public GltfLoader {
protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(kAssimp))
            GTEST_SKIP() << kAssimp << " is missing: install assimp-testmodels";
    }
};

// glTF-Asset-Generator's primitive modes: every file that draws triangles (lists, strips and
// fans, with indices and without) shows the same unit square facing +z, as its README's pictures
// show it; points and lines are skipped with a note. Cameras.gltf looks through its perspective
// camera and skips its orthographic one.
TEST_F(AssimpModels, PrimitiveModesAndCamerasAsViewersShowThem) {
    const std::string folder = kAssimp + "glTF-Asset-Generator/Mesh_PrimitiveMode/";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is missing";
    const int skipped_mode[16] = {0, 1, 2, 3, -1, -1, -1, 0, 1, 2, 3, -1, -1, -1, -1, -1};  // -1: drawn
    for (int i = 0; i < 16; ++i) {
        const std::string file = folder + "Mesh_PrimitiveMode_" + (i < 10 ? "0" : "") + std::to_string(i) + ".gltf";
        SCOPED_TRACE(file);
        auto doc = Load(file);
        ASSERT_TRUE(doc);
        const Object& node = *doc->objects[0];
        if (skipped_mode[i] >= 0) {
            EXPECT_FALSE(node.mesh);
            EXPECT_EQ(doc->notes,
                      std::vector<std::string>{"/meshes/0/primitives/0: primitive mode " +
                                               std::to_string(skipped_mode[i]) + " skipped: only triangles are drawn"});
            continue;
        }
        ASSERT_TRUE(node.mesh);
        EXPECT_TRUE(doc->notes.empty());
        EXPECT_EQ(node.mesh->triangles.size(), 2u);
        EXPECT_NEAR(AreaFacingMinusZ(*node.mesh), 1.0, 1e-6);
    }

    auto cameras = Load(kAssimp + "cameras/Cameras.gltf");
    ASSERT_TRUE(cameras);
    ASSERT_TRUE(cameras->render_view->scene_camera);
    EXPECT_EQ(cameras->render_view->scene_camera->name, "nodes/1");
    EXPECT_EQ(cameras->notes, std::vector<std::string>{"/nodes/2/camera: the orthographic camera of node \"nodes/2\" "
                                                       "skipped: only perspective cameras are looked through"});
}

TEST_F(AssimpModels, MalformedFilesAreRefusedWithOneLine) {
    struct Case {
        const char* file;
        const char* message;  // after "<file>: "
    };
    const Case cases[] = {
        {"IndexOutOfRange/IndexOutOfRange.gltf",
         "/accessors/0: index 255 (element 0) is past the 24 vertices of /meshes/0/primitives/0"},
        {"IndexOutOfRange/AllIndicesOutOfRange.gltf",
         "/accessors/0: index 65535 (element 0) is past the 24 vertices of /meshes/0/primitives/0"},
        {"MissingBin/BoxTextured.gltf", "/buffers/0/uri: \"BoxTextured0.bin\" does not exist"},
        {"RecursiveNodes/RecursiveNodes.gltf",
         "/nodes/1/children/0: node 0 is its own ancestor: the nodes form a cycle"},
        {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "/accessors/2: element 0 is not a finite number"},
        {"IncorrectVertexArrays/Cube.gltf",
         "/bufferViews/2: bytes 504 to 936 lie past the end of buffer 0 (514 bytes)"},
        {"SchemaFailures/sceneWrongType.gltf", "/scene: expected a whole number not below 0, found string"},
        {"TestNoRootNode/NoScene.gltf", "/scene: index 0 is out of range: the file has 0 scenes"},
        {"wrongTypes/badArray.gltf", "/meshes/0/primitives: expected an array, found object"},
        {"wrongTypes/badExtension.gltf",
         "/materials/0/pbrMetallicRoughness/baseColorTexture/extensions/KHR_texture_transform: expected an object, "
         "found string"},
        {"wrongTypes/badNumber.gltf", "/materials/0/normalTexture: missing key \"index\""},
        {"wrongTypes/badObject.gltf", "/materials/0/pbrMetallicRoughness: expected an object, found array"},
        {"wrongTypes/badString.gltf", "/"},
        {"wrongTypes/badUint.gltf",
         "/materials/0/pbrMetallicRoughness/baseColorTexture/index: expected a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto doc = Load(kAssimp + c.file, &error);
        EXPECT_FALSE(doc);
        const std::string head = kAssimp + c.file + ": " + c.message;
        EXPECT_EQ(error.substr(0, head.size()), head) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace rh::scene
