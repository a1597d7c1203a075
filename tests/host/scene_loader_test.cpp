/*
 * Tests the scene loader, which turns scene JSON, given as text or as a file, into a Document of
 * objects, materials, render settings and a render view. It refuses bad input with a single
 * message of the form "file: place: fault". The SceneLoader fixture owns a HandleRegistry and a
 * stub shader plug-in, and its Options resolve plug-ins only to that stub. The cases cover refusal
 * messages, meshes and pictures found relative to the scene file, sharing of decoded files within
 * one load and across Clone, shader parameter conversion, the objects/materials filter, view
 * defaults, and animation that is applied only by ExecutePasses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/scene_stub_plugin.h"
#include "scene/loader.h"

namespace rh::scene {
namespace {

// Ends with a slash, so fixture names are appended directly.
const std::string kFixtures = std::string(VORN_FIXTURES_DIR) + "/scenes/";

// gtest builds a new fixture for each test, so every test starts with its own registry and stub,
// and all loads in one test share them.
class SceneLoader : public ::testing::Test {
protected:
    // By id the lookup returns the stub's shader or video-post plug-in, and by name only the
    // shader; any other id or name gets nullptr, which the loader reports as "no plug-in of id" or
    // "no plug-in named". The lambdas capture this, so the options must not outlive the fixture.
    LoadOptions Options(int32_t filter = scene::kLoadObjects | scene::kLoadMaterials) {
        LoadOptions o;
        o.filter = filter;
        o.plugin_by_id = [this](int32_t id) -> const HPlugin* {
            if (id == stub.plugin.id) return &stub.plugin;
            if (id == stub.video_post.id) return &stub.video_post;
            return nullptr;
        };
        o.plugin_by_name = [this](const std::string& n) -> const HPlugin* {
            return n == stub.plugin.name ? &stub.plugin : nullptr;
        };
        return o;
    }
    // Every load is named test.scene.json, which starts each message. Without an error pointer a
    // failed load is a test failure; with one, the caller expects the failure and checks the text
    // itself.
    std::unique_ptr<Document> Load(const std::string& text, std::string* error = nullptr) {
        std::string e;
        auto doc = LoadSceneText(handles, text, "test.scene.json", Options(), &e);
        if (error)
            *error = e;
        else
            EXPECT_TRUE(doc) << e;
        return doc;
    }
    HandleRegistry handles;
    test::StubShaderPlugin stub;
};

struct Malformed {
    const char* text;
    const char* message;  // expected after "test.scene.json: "
};

TEST_F(SceneLoader, RefusesMalformedFilesWithPlaceAndFault) {
    // A time must be finite in seconds, not only in its parts. [1e308, 1e-308] divides to 1e616;
    // at fps 0.5, frame 1e308 is 2e308 s; at fps 1e-300, frame 1e10 is 1e310 s; and [1, 1e-320] is
    // 1e320 s. All of these pass the double range. A width of 4294967296, which is 2^32, must get
    // the same range message as 0.
    const Malformed cases[] = {
        {"", "line 1, column 1: malformed JSON"},
        {"{\n  \"fps\": 30,\n  oops\n}", "line 3, column 3: malformed JSON"},
        {"[1, 2]", "/: expected a JSON object, found array"},
        {R"({"fsp": 30})", "/fsp: unknown key"},
        {R"({"fps": 0})", "/fps: must be greater than 0"},
        {R"({"fps": "30"})", "/fps: expected a number, found string"},
        {R"({"fps": 1e999})", "line 1, column 9: not a finite number: 1e999"},
        {R"({"time": [1, 0]})", "/time/1: the denominator must not be 0"},
        {R"({"time": {"frames": 3}})", "/time: expected a time"},
        {R"({"render": {"width": 0}})", "/render/width: must be from 1 to 16384"},
        {R"({"render": {"width": 4294967296}})", "/render/width: must be from 1 to 16384"},
        {R"({"render": {"height": 2.5}})", "/render/height: expected an integer, found number"},
        {R"({"render": {"threads": -1}})", "/render/threads: must be from 0 to 1024"},
        {R"({"render": {"background": [0, 0]}})", "/render/background: expected an array of 3 numbers"},
        {R"({"render": {"frame_from": 2, "frame_to": 1}})", "/render/frame_to: must not come before frame_from"},
        {R"({"objects": {}})", "/objects: expected an array, found object"},
        {R"({"objects": [{"name": "x"}]})", "/objects/0: missing key \"kind\""},
        {R"({"objects": [{"kind": "cone"}]})", "/objects/0/kind: unknown object kind \"cone\""},
        {R"({"objects": [{"kind": "sphere"}, {"kind": "sphere", "radius": -1}]})",
         "/objects/1/radius: must be greater than 0"},
        {R"({"objects": [{"kind": "sphere", "raduis": 1}]})", "/objects/0/raduis: unknown key for a sphere"},
        {R"({"objects": [{"kind": "camera", "material": "m"}]})", "/objects/0/material: unknown key for a camera"},
        {R"({"objects": [{"kind": "plane", "width": 0}]})", "/objects/0/width: must be greater than 0"},
        {R"({"objects": [{"kind": "box", "size": [1, 0, 1]}]})", "/objects/0/size/1: must be greater than 0"},
        {R"({"objects": [{"kind": "point_light", "color": [1, -1, 1]}]})", "/objects/0/color/1: must not be negative"},
        {"{\"objects\": [{\"kind\": \"sphere\",\n \"position\": [0, 0, -1e400]}]}",
         "line 2, column 21: not a finite number: -1e400"},
        {R"({"objects": [{"kind": "sphere", "material": "nope"}]})", "/objects/0/material: no material named \"nope\""},
        {R"({"objects": [{"kind": "mesh"}]})", "/objects/0: missing key \"file\""},
        {R"({"objects": [{"kind": "mesh", "file": "missing.obj"}]})",
         "/objects/0/file: mesh \"missing.obj\" does not load: no such file"},
        {R"({"objects": [{"kind": "sphere", "animation": {"radius": [[0, 1], [0, 2]]}}]})",
         "/objects/0/animation/radius/1: a second key at the same time"},
        {R"({"objects": [{"kind": "sphere", "animation": {"zoom": []}}]})",
         "/objects/0/animation/zoom: a sphere has no animated channel \"zoom\""},
        {R"({"objects": [{"kind": "camera", "animation": {"zoom": [[0, 0]]}}]})",
         "/objects/0/animation/zoom/0/1: must be greater than 0"},
        {R"({"objects": [{"kind": "camera", "animation": {"position.x": [[0]]}}]})",
         "/objects/0/animation/position.x/0: expected a key [time, value]"},
        {R"({"materials": [{"name": "a"}, {"name": "a"}]})", "/materials/1/name: a second material named \"a\""},
        {R"({"materials": [{"name": "a", "color": "red"}]})",
         "/materials/0/color: expected a colour [r, g, b], {\"texture\": ...}, {\"shader\": ...} or null, found "
         "string"},
        {R"({"materials": [{"name": "a", "color": {}}]})",
         "/materials/0/color: expected {\"texture\": ...} or {\"shader\": ...}"},
        {R"({"materials": [{"name": "a", "color": {"color": [1, 1, 1]}}]})",
         "/materials/0/color: expected {\"texture\": ...} or {\"shader\": ...}"},
        {R"({"materials": [{"name": "a", "color": {"colour": [1, 1, 1], "texture": {"file": "t.png"}}}]})",
         "/materials/0/color/colour: unknown key"},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957}, "texture": {"file": "t.png"}}}]})",
         "/materials/0/luminance/texture: a channel with a shader takes no colour or texture"},
        {R"({"materials": [{"name": "a", "color": {"shader": {"plugin": 1028957}, "color": [1, 1, 1]}}]})",
         "/materials/0/color/color: a channel with a shader takes no colour or texture"},
        {R"({"materials": [{"name": "a", "color": {"color": [1, -1, 1], "texture": {"file": "t.png"}}}]})",
         "/materials/0/color/color/1: must not be negative"},
        {R"({"materials": [{"name": "a", "color": {"texture": "t.png"}}]})",
         "/materials/0/color/texture: expected an object, found string"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"wrap": "clamp"}}}]})",
         "/materials/0/color/texture: missing key \"file\""},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": "t.png", "filter": "nearest"}}}]})",
         "/materials/0/color/texture/filter: unknown key"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": ""}}}]})",
         "/materials/0/color/texture/file: empty file name"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": 7}}}]})",
         "/materials/0/color/texture/file: expected a string, found number"},
        {R"({"materials": [{"name": "a", "luminance": {"texture": {"file": "t.png", "wrap": "wrap"}}}]})",
         "/materials/0/luminance/texture/wrap: unknown wrap mode \"wrap\" (repeat, clamp or mirror)"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": "t.png", "wrap": ["repeat", "clmap"]}}}]})",
         "/materials/0/color/texture/wrap/1: unknown wrap mode \"clmap\" (repeat, clamp or mirror)"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": "t.png", "wrap": ["clamp"]}}}]})",
         "/materials/0/color/texture/wrap: expected a wrap mode or [u mode, v mode], found array"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": "t.png", "wrap": [0, 1]}}}]})",
         "/materials/0/color/texture/wrap/0: expected a string, found number"},
        {R"({"materials": [{"name": "a", "color": {"texture": {"file": "missing.png"}}}]})",
         "/materials/0/color/texture/file: picture \"missing.png\" does not load: cannot be read: it does not exist"},
        {R"({"materials": [{"name": "a", "color": {"shader": {"plugin": 42}}}]})",
         "/materials/0/color/shader/plugin: no plug-in of id 42"},
        {R"({"materials": [{"name": "a", "color": {"shader": {"plugin": "Nope"}}}]})",
         "/materials/0/color/shader/plugin: no plug-in named \"Nope\""},
        {R"({"materials": [{"name": "a", "color": {"shader": {"plugin": 1028958}}}]})",
         "/materials/0/color/shader/plugin: plug-in \"Vorn Video Post\" is not a shader"},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957, "parameters": {"SCENE_FIEL": "x"}}}}]})",
         "/materials/0/luminance/shader/parameters/SCENE_FIEL: the plug-in has no parameter \"SCENE_FIEL\""},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957, "parameters": {"1002": "wide"}}}}]})",
         "/materials/0/luminance/shader/parameters/1002: expected a number, found string"},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957, "parameters": {"FOLLOW_RENDER_TIME": 1}}}}]})",
         "/materials/0/luminance/shader/parameters/FOLLOW_RENDER_TIME: expected true or false, found number"},
        {R"({"view": {"scene_camera": "Nobody"}})", "/view/scene_camera: no object named \"Nobody\""},
        {R"({"objects": [{"kind": "sphere", "name": "S"}], "view": {"scene_camera": "S"}})",
         "/view/scene_camera: object \"S\" is not a camera"},
        {R"({"view": {"editor_camera": {"kind": "camera"}}})", "/view/editor_camera/kind: unknown key for a camera"},
        // A key given twice, wherever it is: the first must not be silently replaced.
        {R"({"fps": 30, "time": 0, "fps": 24})", "/fps: duplicate key"},
        {R"({"objects": [{"kind": "sphere"}, {"kind": "sphere", "radius": 1, "radius": 2}]})",
         "/objects/1/radius: duplicate key"},
        {R"({"objects": [{"kind": "camera", "animation": {"zoom": [[0, 1], [{"frame": 1, "frame": 2}, 2]]}}]})",
         "/objects/0/animation/zoom/1/0/frame: duplicate key"},
        {R"({"objects": [{"kind": "sphere", "animation": {"a/b~": [], "a/b~": []}}]})",
         "/objects/0/animation/a~1b~0: duplicate key"},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957, "parameters": {"1002": 5, "1002": 6}}}}]})",
         "/materials/0/luminance/shader/parameters/1002: duplicate key"},
        {R"({"materials": [{"name": "a"}], "materials": []})", "/materials: duplicate key"},
        // Times are finite numbers of seconds, not only finite numerators and denominators.
        {R"({"time": [1e308, 1e-308]})", "/time: not a finite time"},
        {R"({"time": [-1e300, 1e-300]})", "/time: not a finite time"},
        {R"({"fps": 1e-320})", "/fps: too small"},
        {R"({"fps": 0.5, "time": {"frame": 1e308}})", "/time/frame: not a finite time"},
        {R"({"fps": 1e-300, "render": {"frame_to": {"frame": 1e10}}})", "/render/frame_to/frame: not a finite time"},
        {R"({"objects": [{"kind": "camera", "animation": {"zoom": [[[1, 1e-320], 1]]}}]})",
         "/objects/0/animation/zoom/0/0: not a finite time"},
        {R"({"materials": [{"name": "a", "luminance": {"shader": {"plugin": 1028957, "parameters": {"FIXED_TIME": [1e300, 1e-300]}}}}]})",
         "/materials/0/luminance/shader/parameters/FIXED_TIME: not a finite time"},
    };
    // Every case is loaded with the same fixture, so earlier refusals must leave nothing that
    // changes a later one.
    for (const auto& c : cases) {
        std::string error;
        // The count taken before the load lets the check below require that a refused file
        // destroys every shader it had already created for earlier materials.
        const int live_before = test::StubShaderPlugin::live_instances();
        EXPECT_FALSE(Load(c.text, &error)) << c.text;
        // rfind from position 0 matches only at the start, so the message must begin with the file
        // name and the expected text; anything after that is allowed.
        EXPECT_EQ(error.rfind(std::string("test.scene.json: ") + c.message, 0), 0u)
            << "input: " << c.text << "\nmessage: " << error;
        EXPECT_EQ(test::StubShaderPlugin::live_instances(), live_before) << "a refused file leaves no shader behind";
    }
}

// A path that does not exist, the fixture folder itself and an empty path must each return null
// with a message.
TEST_F(SceneLoader, RefusesMissingUnreadableAndFolderPaths) {
    std::string error;
    EXPECT_FALSE(LoadScene(handles, kFixtures + "nothing_here.json", Options(), &error));
    EXPECT_NE(error.find("nothing_here.json: cannot be read"), std::string::npos) << error;
    EXPECT_FALSE(LoadScene(handles, kFixtures, Options(), &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    EXPECT_FALSE(LoadScene(handles, "", Options(), &error));
    EXPECT_FALSE(error.empty());
}

// The fixture's objects come back in this order: camera, point light, distant light, sphere,
// plane, box and mesh.
TEST_F(SceneLoader, ReadsBackEveryObjectKind) {
    std::string error;
    auto doc = LoadScene(handles, kFixtures + "every_kind.scene.json", Options(), &error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->fps, 25.0);
    EXPECT_DOUBLE_EQ(Seconds(doc->time), 0.2);

    // Render settings live in a container that is read by setting key.
    const Container& rd = doc->render_data->data.data;
    EXPECT_EQ(rd.GetLong(scene::kSettingWidth), 64);
    EXPECT_EQ(rd.GetLong(scene::kSettingHeight), 48);
    EXPECT_EQ(rd.GetLong(scene::kSettingSamples), 2);
    EXPECT_EQ(rd.GetLong(scene::kSettingThreads), 1);
    EXPECT_TRUE(rd.GetBool(scene::kSettingSaveImage));
    // A frame-based time is kept as frames over the frame rate, so its denominator is the
    // document's 25 fps.
    EXPECT_EQ(rd.GetTime(scene::kSettingFrameFrom).den, 25.0);
    EXPECT_EQ(rd.GetVector(scene::kSettingBackground).z, 0.3);
    EXPECT_EQ(rd.GetVector(scene::kSettingAmbient).x, 0.1);

    ASSERT_EQ(doc->objects.size(), 7u);
    const Object& cam = *doc->objects[0];
    EXPECT_EQ(cam.object_type(), kCamera);
    EXPECT_EQ(cam.name, "Cam");
    EXPECT_EQ(cam.data.data.GetReal(scene::kCameraZoom), 1.5);
    EXPECT_EQ(cam.data.data.GetReal(scene::kCameraFilmOffsetX), 0.1);
    EXPECT_EQ(cam.data.data.GetReal(scene::kCameraFilmOffsetY), -0.2);
    EXPECT_EQ(cam.mg.off.z, -5.0);
    // The scene camera points into objects rather than holding a copy, and RenderCamera returns it
    // when it is set.
    EXPECT_EQ(doc->render_view->scene_camera, &cam);
    EXPECT_EQ(doc->RenderCamera(), &cam);

    const Object& lamp = *doc->objects[1];
    EXPECT_EQ(lamp.object_type(), kPointLight);
    EXPECT_EQ(lamp.data.data.GetReal(kLightIntensity), 2.0);
    // The fallback true passed to GetBool means this passes only if the file stores shadows as
    // false.
    EXPECT_FALSE(lamp.data.data.GetBool(kLightShadows, true));
    EXPECT_EQ(lamp.data.data.GetVector(kLightColor).z, 0.8);

    const Object& sun = *doc->objects[2];
    EXPECT_EQ(sun.object_type(), kDistantLight);
    EXPECT_TRUE(sun.data.data.GetBool(kLightShadows));
    EXPECT_NEAR(sun.mg.v3.y, -std::sqrt(0.5), 1e-12);  // pitched down 45 degrees

    const Object& ball = *doc->objects[3];
    EXPECT_EQ(ball.data.data.GetReal(kSphereRadius), 0.5);
    ASSERT_TRUE(ball.material);
    EXPECT_EQ(ball.material->name, "red");
    EXPECT_TRUE(ball.material->color.enabled);
    EXPECT_FALSE(ball.material->luminance.enabled);

    const Object& floor = *doc->objects[4];
    EXPECT_EQ(floor.object_type(), kPlane);
    EXPECT_EQ(floor.data.data.GetReal(kPlaneWidth), 4.0);
    EXPECT_EQ(floor.data.data.GetReal(kPlaneHeight), 3.0);
    EXPECT_FALSE(floor.material->color.enabled);
    EXPECT_EQ(floor.material->luminance.color.y, 1.0);

    EXPECT_EQ(doc->objects[5]->data.data.GetVector(kBoxSize).z, 3.0);

    const Object& tetra = *doc->objects[6];
    ASSERT_TRUE(tetra.mesh);
    EXPECT_EQ(tetra.mesh->triangles.size(), 4u);
    // One normal and one UV for each position.
    EXPECT_EQ(tetra.mesh->normals.size(), tetra.mesh->positions.size());
    EXPECT_EQ(tetra.mesh->uvs.size(), tetra.mesh->positions.size());

    // The editor camera belongs to the render view, apart from objects, and keeps its own
    // placement and zoom.
    const Object& editor = *doc->render_view->editor_camera;
    EXPECT_EQ(editor.mg.off.y, 2.0);
    EXPECT_EQ(editor.data.data.GetReal(scene::kCameraZoom), 2.0);
}

// Mesh names resolve against the folder of the name passed as the scene's path, here the fixtures
// folder, even though the text is given inline.
TEST_F(SceneLoader, MeshesLoadRelativeToTheSceneFile) {
    struct Case {
        const char* file;
        const char* fault;  // null: loads
    };
    // huge_index.obj uses the index 4294967299, which is 2^32 + 3, and must be refused with its
    // line. A scene JSON file given as a mesh must fail to load as one.
    const Case cases[] = {
        {"tetra.obj", nullptr},
        {"quad_nonormals.obj", nullptr},
        {"bad_index.obj", "does not load"},
        {"huge_index.obj", "line 5: index 4294967299 is past the 32-bit integer range"},
        {"every_kind.scene.json", "does not load"},
    };
    for (const auto& c : cases) {
        // The file name goes into the JSON unescaped, so fixture names must not contain quotes or
        // backslashes.
        std::string text = std::string(R"({"objects": [{"kind": "mesh", "file": ")") + c.file + "\"}]}";
        std::string error;
        auto doc = LoadSceneText(handles, text, kFixtures + "inline.scene.json", Options(), &error);
        if (!c.fault) {
            ASSERT_TRUE(doc) << error;
            EXPECT_FALSE(doc->objects[0]->mesh->triangles.empty());
        } else {
            EXPECT_FALSE(doc) << c.file;
            EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        }
    }
    // A null error pointer is accepted on success. The quad face becomes two triangles, and a file
    // with no normals leaves the normals empty.
    auto quad = LoadSceneText(handles, R"({"objects": [{"kind": "mesh", "file": "quad_nonormals.obj"}]})",
                              kFixtures + "x.json", Options(), nullptr);
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->objects[0]->mesh->triangles.size(), 2u);
    EXPECT_TRUE(quad->objects[0]->mesh->normals.empty());
}

// Pictures of tests/fixtures/textures, named from a scene file in that folder.
const std::string kTextures = std::string(VORN_FIXTURES_DIR) + "/textures/";

// Builds one material whose colour channel is only a texture, so the file name is the only thing
// that varies; the name goes in unescaped.
std::string TexturedScene(const std::string& file) {
    return R"({"materials": [{"name": "m", "color": {"texture": {"file": ")" + file + R"("}}}]})";
}

// Relative names, names through ../ and ./, and absolute names all resolve from the scene file's
// folder. Each refusal must be one line that starts with the full scene path, the place and
// picture ", and then gives the fault.
TEST_F(SceneLoader, TexturesLoadRelativeToTheSceneFile) {
    struct Case {
        std::string file;
        const char* fault;  // the message after the place; null: loads
        // Width and height are read only for cases that load.
        int width = 0, height = 0;
    };
    const Case cases[] = {
        {"pattern_rgb.png", nullptr, 3, 2},
        {"blocks_16x16.jpg", nullptr, 16, 16},
        {"../textures/./pattern_palette.png", nullptr, 3, 2},
        {kTextures + "grid_4x4.png", nullptr, 4, 4},  // absolute
        {"missing.png", "does not load: cannot be read: it does not exist"},
        {"not_a_picture.png", "does not load: not a PNG or JPEG picture"},
        {"truncated.png", "does not load: a broken picture"},
        {"too_large.png", "does not load: a picture of 8193 x 8193 texels is too large"},
        {".", "does not load: is a folder, not a file"},
        {"make_textures.py", "does not load: not a PNG or JPEG picture"},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the file name being tried.
        SCOPED_TRACE(c.file);
        std::string error;
        auto doc = LoadSceneText(handles, TexturedScene(c.file), kTextures + "inline.scene.json", Options(), &error);
        if (!c.fault) {
            ASSERT_TRUE(doc) << error;
            const auto& texture = doc->materials[0]->color.texture;
            ASSERT_TRUE(texture && texture->image);
            EXPECT_EQ(texture->image->width, c.width);
            EXPECT_EQ(texture->image->height, c.height);
            // With no wrap key, both directions repeat.
            EXPECT_EQ(texture->wrap_u, Texture::Wrap::Repeat);
            EXPECT_EQ(texture->wrap_v, Texture::Wrap::Repeat);
            EXPECT_EQ(doc->materials[0]->color.color.x, 1.0);  // the picture as it is
        } else {
            EXPECT_FALSE(doc);
            const std::string start = kTextures + "inline.scene.json: /materials/0/color/texture/file: picture \"";
            EXPECT_EQ(error.rfind(start, 0), 0u) << error;
            EXPECT_NE(error.find(c.fault), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        }
    }
}

// Textures that name the same picture in different spellings, within one material or across
// materials, share one decoded image. Each texture still keeps its own wrap modes, and its name is
// the resolved path, so ./pattern_rgb.png and pattern_rgb.png both become kTextures +
// pattern_rgb.png.
TEST_F(SceneLoader, APictureUsedBySeveralTexturesIsDecodedOnce) {
    std::string error;
    auto doc = LoadSceneText(handles, R"({"materials": [
        {"name": "a", "color": {"color": [0.5, 0.25, 1], "texture": {"file": "pattern_rgb.png", "wrap": "mirror"}},
         "luminance": {"texture": {"file": "./pattern_rgb.png", "wrap": ["clamp", "repeat"]}}},
        {"name": "b", "color": {"texture": {"file": "../textures/pattern_rgb.png"}}},
        {"name": "c", "color": {"texture": {"file": "pattern_rgba.png"}}, "luminance": [0.1, 0.2, 0.3]}]})",
                             kTextures + "inline.scene.json", Options(), &error);
    ASSERT_TRUE(doc) << error;
    const MaterialChannel& a_color = doc->materials[0]->color;
    const MaterialChannel& a_luminance = doc->materials[0]->luminance;
    const MaterialChannel& b_color = doc->materials[1]->color;
    const MaterialChannel& c_color = doc->materials[2]->color;
    for (const MaterialChannel* channel : {&a_color, &a_luminance, &b_color, &c_color}) {
        EXPECT_TRUE(channel->enabled);
        ASSERT_TRUE(channel->texture && channel->texture->image);
    }
    EXPECT_EQ(a_color.texture->image, a_luminance.texture->image);
    EXPECT_EQ(a_color.texture->image, b_color.texture->image);
    EXPECT_NE(a_color.texture->image, c_color.texture->image);
    EXPECT_EQ(a_color.texture->name, kTextures + "pattern_rgb.png");
    EXPECT_EQ(a_luminance.texture->name, kTextures + "pattern_rgb.png");

    // A channel given both a colour and a texture keeps the colour [0.5, 0.25, 1] beside the
    // picture.
    EXPECT_EQ(a_color.color.x, 0.5);
    EXPECT_EQ(a_color.color.y, 0.25);
    // A single wrap mode sets both u and v, and mirror becomes MirroredRepeat.
    EXPECT_EQ(a_color.texture->wrap_u, Texture::Wrap::MirroredRepeat);
    EXPECT_EQ(a_color.texture->wrap_v, Texture::Wrap::MirroredRepeat);
    // A channel with no colour of its own gets 1, the picture unchanged.
    EXPECT_EQ(a_luminance.color.x, 1.0);
    // A pair of wrap modes sets u and then v: clamp for u, repeat for v.
    EXPECT_EQ(a_luminance.texture->wrap_u, Texture::Wrap::ClampToEdge);
    EXPECT_EQ(a_luminance.texture->wrap_v, Texture::Wrap::Repeat);
    // Material c's luminance is a plain colour, so it has no texture.
    EXPECT_FALSE(doc->materials[2]->luminance.texture);

    // A copy of the document shares the pictures: they never change once loaded.
    auto copy = doc->Clone();
    ASSERT_TRUE(copy);
    // The clone holds the very same texture object, so its wrap modes come along too.
    EXPECT_EQ(copy->materials[0]->color.texture, a_color.texture);
    EXPECT_EQ(copy->materials[0]->luminance.texture->wrap_u, Texture::Wrap::ClampToEdge);
}

// Every spelling of a.obj shares one Mesh within a load: relative, through sub/.., absolute, or
// through a symbolic link. copy.obj, which has the same text, gets its own Mesh, so sharing
// follows the file and not its content. The link case is added only where the file system lets one
// be created.
TEST_F(SceneLoader, AMeshFileIsReadOncePerLoadAndAgainByTheNextLoad) {
    namespace fs = std::filesystem;
    // The folder is cleared first so that files from an earlier run cannot affect this one.
    const fs::path dir = fs::path(testing::TempDir()) / "scene_loader_shared_meshes";
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    // Binary mode writes the \n line ends exactly as given.
    auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    write(dir / "a.obj", triangle);
    write(dir / "copy.obj", triangle);  // the same text in another file
    // generic_string uses forward slashes, which need no escaping inside the JSON string built
    // below.
    std::vector<std::string> names = {"a.obj", "./sub/../a.obj", (dir / "a.obj").generic_string(), "copy.obj"};
    // The error_code overload reports a failed link in no_links instead of throwing.
    std::error_code no_links;
    fs::create_symlink(dir / "a.obj", dir / "link.obj", no_links);
    if (!no_links) names.push_back("link.obj");
    std::string objects;
    for (const std::string& name : names)
        objects += std::string(objects.empty() ? "" : ", ") + R"({"kind": "mesh", "file": ")" + name + "\"}";
    const std::string text = R"({"objects": [)" + objects + "]}";
    const std::string scene = (dir / "s.scene.json").string();

    std::string error;
    auto first = LoadSceneText(handles, text, scene, Options(), &error);
    ASSERT_TRUE(first) << error;
    const auto& o = first->objects;
    const Mesh* a = o[0]->mesh.get();
    EXPECT_EQ(o[1]->mesh.get(), a) << "another spelling of the same name";
    EXPECT_EQ(o[2]->mesh.get(), a) << "an absolute name";
    EXPECT_NE(o[3]->mesh.get(), a) << "another file";
    if (!no_links) EXPECT_EQ(o[4]->mesh.get(), a) << "a symbolic link to it";
    // A clone refers to the same Mesh as the document it was copied from.
    auto copy = first->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objects[0]->mesh.get(), a);

    // Changed on disk: the next load reads the new file, the first document keeps what it read.
    write(dir / "a.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    // The second load rereads a.obj: its quad face gives 2 triangles, and the spellings still
    // share one Mesh. The first document keeps the single triangle it read.
    auto second = LoadSceneText(handles, text, scene, Options(), &error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->objects[0]->mesh->triangles.size(), 2u);
    EXPECT_EQ(second->objects[1]->mesh.get(), second->objects[0]->mesh.get());
    EXPECT_EQ(o[0]->mesh->triangles.size(), 1u);
    fs::remove_all(dir, no_links);
}

// Parameters are named by symbol or by a numeric id written as a key such as "1002", and the
// plug-in is named by name or by id. The values are read back by id from the shader's container:
// SCENE_FILE at 1000, FOLLOW_RENDER_TIME at 1004 and FIXED_TIME at 1005.
TEST_F(SceneLoader, ShaderParametersByIdAndSymbolAreConvertedAndBounded) {
    auto doc = Load(R"({"fps": 24, "materials": [{"name": "portal", "luminance": {"shader": {
        "plugin": "Vorn Shader",
        "parameters": {"SCENE_FILE": "ref/room.scene.json", "1002": 0, "FOLLOW_RENDER_TIME": false,
                       "FIXED_TIME": {"frame": 12}}}}},
        {"name": "b", "color": {"shader": {"plugin": 1028957, "parameters": {"FIXED_TIME": [1, 4]}}}},
        {"name": "c", "color": {"shader": {"plugin": 1028957, "parameters": {"FIXED_TIME": {"seconds": 0.5}}}}}]})");
    ASSERT_TRUE(doc);
    const module::PluginNode* shader = doc->materials[0]->luminance.shader.get();
    ASSERT_TRUE(shader);
    const Container& c = shader->data.data;
    EXPECT_EQ(c.GetFilename(1000).path, "ref/room.scene.json");  // as written, not resolved
    EXPECT_EQ(c.GetReal(1002), 1.0);                             // clamped by the bound
    EXPECT_FALSE(c.GetBool(1004, true));
    // {"frame": 12} at 24 fps is stored as 12/24, which is half a second.
    EXPECT_EQ(c.GetTime(1005).num, 12.0);
    EXPECT_EQ(c.GetTime(1005).den, 24.0);
    // [1, 4] is a numerator and a denominator, so 0.25 s; {"seconds": 0.5} gives 0.5 s.
    EXPECT_DOUBLE_EQ(Seconds(doc->materials[1]->color.shader->data.data.GetTime(1005)), 0.25);
    EXPECT_DOUBLE_EQ(Seconds(doc->materials[2]->color.shader->data.data.GetTime(1005)), 0.5);
    // Init's values stay where the file sets nothing.
    EXPECT_EQ(doc->materials[1]->color.shader->data.data.GetReal(1002), 100.0);
}

// The stub is set to fail one allocation, so creating the shader fails and the load must report
// "could not create". Setting it back to 0 afterwards runs even if the checks fail, since EXPECT
// does not return early.
TEST_F(SceneLoader, ShaderThatCannotBeCreatedIsALoadError) {
    test::StubShaderPlugin::FailNextAllocations(1);
    std::string error;
    EXPECT_FALSE(Load(R"({"materials": [{"name": "a", "color": {"shader": {"plugin": 1028957}}}]})", &error));
    EXPECT_NE(error.find("could not create"), std::string::npos) << error;
    test::StubShaderPlugin::FailNextAllocations(0);
}

// The filter decides what gets built. Without objects, the view's scene camera "C" is not looked
// up and not refused. Without materials, the sphere's material "m" stays unresolved and the load
// still succeeds. While the document lives, the stub's live shader count must rise by exactly the
// number of materials kept.
TEST_F(SceneLoader, FilterLeavesOutObjectsOrMaterials) {
    const std::string text = R"({"materials": [{"name": "m", "color": {"shader": {"plugin": 1028957}}}],
        "objects": [{"kind": "camera", "name": "C"}, {"kind": "sphere", "material": "m"}],
        "view": {"scene_camera": "C"}})";
    struct Case {
        int32_t filter;
        size_t objects, materials;
        bool has_scene_camera, sphere_has_material;
    };
    const Case cases[] = {
        {scene::kLoadObjects | scene::kLoadMaterials, 2, 1, true, true},
        {scene::kLoadObjects, 2, 0, true, false},
        {scene::kLoadMaterials, 0, 1, false, false},
        {0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        const int live_before = test::StubShaderPlugin::live_instances();
        std::string error;
        auto doc = LoadSceneText(handles, text, "f.json", Options(c.filter), &error);
        ASSERT_TRUE(doc) << error;
        EXPECT_EQ(doc->objects.size(), c.objects) << c.filter;
        EXPECT_EQ(doc->materials.size(), c.materials) << c.filter;
        EXPECT_EQ(doc->render_view->scene_camera != nullptr, c.has_scene_camera) << c.filter;
        // Guarded because objects[1] exists only when objects are loaded.
        if (c.objects) EXPECT_EQ(doc->objects[1]->material != nullptr, c.sphere_has_material) << c.filter;
        EXPECT_EQ(test::StubShaderPlugin::live_instances() - live_before, int(c.materials)) << c.filter;
    }
}

// An empty object gives a default view with no scene camera, so RenderCamera falls back to the
// editor camera. That camera sits at z = -10 with its third axis along +z, and the width defaults
// to 320. A null editor_camera leaves no camera to render through.
TEST_F(SceneLoader, ViewDefaultsAndAbsentCameras) {
    auto plain = Load("{}");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->render_view->scene_camera, nullptr);
    ASSERT_TRUE(plain->render_view->editor_camera);
    EXPECT_EQ(plain->RenderCamera(), plain->render_view->editor_camera.get());
    EXPECT_EQ(plain->RenderCamera()->mg.off.z, -10.0);
    EXPECT_EQ(plain->RenderCamera()->mg.v3.z, 1.0);
    EXPECT_EQ(plain->render_data->data.data.GetLong(scene::kSettingWidth), 320);

    auto blind = Load(R"({"view": {"editor_camera": null}})");
    ASSERT_TRUE(blind);
    EXPECT_EQ(blind->RenderCamera(), nullptr);
}

// Loading stores the static values and leaves animation unapplied; ExecutePasses evaluates the
// tracks at the document time of 1 s. The expected zoom of 3 is the midpoint of keys 2 at 0 s and
// 4 at 2 s, and the expected x of 5 is likewise the midpoint of 0 and 10.
TEST_F(SceneLoader, LoadedObjectsHoldStoredValuesUntilEvaluated) {
    auto doc = Load(R"({"time": 1, "objects": [{"kind": "camera", "zoom": 1.25,
        "animation": {"zoom": [[0, 2], [2, 4]], "position.x": [[{"frame": 0}, 0], [{"frame": 60}, 10]]}}]})");
    ASSERT_TRUE(doc);
    Object& cam = *doc->objects[0];
    EXPECT_EQ(cam.data.data.GetReal(scene::kCameraZoom), 1.25);
    EXPECT_EQ(cam.mg.off.x, 0.0);
    doc->ExecutePasses();
    EXPECT_DOUBLE_EQ(cam.data.data.GetReal(scene::kCameraZoom), 3.0);
    EXPECT_DOUBLE_EQ(cam.mg.off.x, 5.0);
}

// Each example scene must load with these options and have a camera to render through, either a
// scene camera or the editor camera.
TEST_F(SceneLoader, ExampleScenesLoad) {
    for (const char* name : {"shapes.scene.json", "mesh.scene.json", "orbit.scene.json"}) {
        std::string error;
        auto doc = LoadScene(handles, std::string(VORN_EXAMPLES_DIR) + "/" + name, Options(), &error);
        ASSERT_TRUE(doc) << error;
        EXPECT_TRUE(doc->RenderCamera()) << name;
    }
}

}  // namespace
}  // namespace rh::scene
