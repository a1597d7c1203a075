// glTF files into documents: the fixture scene (tests/fixtures/gltf, written by
// make_fixtures.py) in its three forms, mirrored into the host's frame and animated; files
// refused with their place; real files of Debian's assimp-testmodels where installed. What the
// renderer makes of them is render_gltf_test's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/vecmath.h"
#include "scene/gltf_loader.h"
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

    // The embedded fixture with `change` applied, loaded as if it were tests/fixtures/gltf/case.gltf.
    std::unique_ptr<Document> LoadChanged(const std::function<void(nlohmann::json&)>& change, std::string* error) {
        nlohmann::json j = nlohmann::json::parse(ReadText(kGltf + "animated_embedded.gltf"));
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

struct Refusal {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* message;  // after "<file>: "
    bool whole = true;    // false: the message begins so, and is short
};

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
        {"orthographic camera",
         [](json& j) {
             j["cameras"][0] = {{"type", "orthographic"},
                                {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 10}}}};
         },
         "/nodes/0/camera: orthographic cameras are not supported"},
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
        // tinygltf's own complaint, which quotes the URI, cut short.
        {"short data", [](json& j) { j["buffers"][0]["byteLength"] = 512; },
         "/: Failed to decode 'uri' : data:application/octet-stream;base64,", false},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto doc = LoadChanged(c.change, &error);
        EXPECT_FALSE(doc);
        const std::string expected = kGltf + "case.gltf: " + c.message;
        if (c.whole) {
            EXPECT_EQ(error, expected);
        } else {
            EXPECT_EQ(error.substr(0, expected.size()), expected);
            EXPECT_LT(error.size(), expected.size() + 200) << error;
        }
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

    // A broken file names the scene file's place and the glTF file's.
    const std::string broken = R"({"objects": [{"kind": "mesh", "file": "broken_infinite.gltf"}]})";
    EXPECT_FALSE(LoadSceneText(handles, broken, kGltf + "props.scene.json", options, &error));
    EXPECT_EQ(error, kGltf + "props.scene.json: /objects/0/file: mesh \"" + kGltf +
                         "broken_infinite.gltf\" does not load: /accessors/0: element 0 is not a finite number");
}

// ---- Files nobody here wrote (Debian's assimp-testmodels) ----------------------------------

class AssimpModels : public GltfLoader {
protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(kAssimp))
            GTEST_SKIP() << kAssimp << " is missing: install assimp-testmodels";
    }
};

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
        // Well formed, but of a kind the host does not draw.
        {"cameras/Cameras.gltf", "/nodes/2/camera: orthographic cameras are not supported"},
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
