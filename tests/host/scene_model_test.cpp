/*
 * Tests of the scene model: key-framed tracks, matrices built from heading, pitch and bank, the
 * document's time parameter, animation applied by ExecutePasses, and deep cloning of a document.
 * Each test makes its own HandleRegistry and passes it to the Document and to every object or node
 * it creates. The SceneClone fixture builds a document whose material shader and video post are
 * nodes of the stub plug-in. Clone tests can therefore count plug-in instances through
 * StubShaderPlugin::live_instances and make clone allocations fail on demand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/scene_stub_plugin.h"
#include "scene/scene.h"

namespace rh::scene {
namespace {

// Keys (1,10), (2,20) and (4,0): times before the first key give 10 and times after the last give
// 0. Between keys the value is linear, so at 3.0, halfway from (2,20) to (4,0), it is 10. A NaN
// time gives the first key's value, 10.
TEST(SceneTrack, EvaluatesAtBetweenAndOutsideKeys) {
    Track track;
    track.keys = {{1.0, 10.0}, {2.0, 20.0}, {4.0, 0.0}};
    struct Case {
        double seconds, value;
    };
    const Case cases[] = {
        {-5.0, 10.0}, {1.0, 10.0}, {1.5, 15.0},  {2.0, 20.0},
        {3.0, 10.0},  {4.0, 0.0},  {100.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 10.0},
    };
    // Streaming c.seconds labels a failing case with its time.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(track.Evaluate(c.seconds), c.value) << c.seconds;

    // With one key, every time, before or after it, gives that key's value.
    Track single;
    single.keys = {{3.0, 7.0}};
    EXPECT_EQ(single.Evaluate(0.0), 7.0);
    EXPECT_EQ(single.Evaluate(9.0), 7.0);
}

// A PositionX channel whose track has no keys must not overwrite the object: after the passes,
// mg.off.x still equals the static position x of 1.
TEST(SceneTrack, EmptyTrackKeepsTheStaticValue) {
    HandleRegistry handles;
    auto doc = std::make_unique<Document>(handles);
    auto ball = CreateObject(handles, kSphere);
    ball->position = {1, 2, 3};
    ball->animation.push_back(Channel{Channel::Target::PositionX, 0, Track{}});
    doc->objects.push_back(std::move(ball));
    doc->ExecutePasses();
    EXPECT_EQ(doc->objects[0]->mg.off.x, 1.0);
}

// Each component must match within 1e-12, and a failure is tagged with `what`.
void ExpectVector(const Vec3& v, double x, double y, double z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-12) << what;
    EXPECT_NEAR(v.y, y, 1e-12) << what;
    EXPECT_NEAR(v.z, z, 1e-12) << what;
}

// Angles are in degrees. Every case passes position {1,2,3}, which must come back unchanged as the
// offset. The last two cases combine turns: heading 90 then pitch 45 gives v2 = (-s, s, 0), which
// shows that pitch turns about the x axis as already turned by heading.
TEST(SceneMatrix, HeadingPitchBankFollowTheConventions) {
    const double s = std::sqrt(0.5);
    struct Case {
        Vec3 hpb;
        Vec3 v1, v2, v3;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},    // heading turns forward toward +x
        {{0, 90, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},    // pitch tilts forward up
        {{0, 0, 90}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},    // bank turns right toward up
        {{90, 45, 0}, {0, 0, -1}, {-s, s, 0}, {s, s, 0}},  // pitch about the turned x axis
        {{90, 0, 90}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},    // bank about the turned z axis
    };
    for (const auto& c : cases) {
        Matrix m = MakeMatrix({1, 2, 3}, c.hpb);
        ExpectVector(m.off, 1, 2, 3, "off");
        ExpectVector(m.v1, c.v1.x, c.v1.y, c.v1.z, "v1");
        ExpectVector(m.v2, c.v2.x, c.v2.y, c.v2.z, "v2");
        ExpectVector(m.v3, c.v3.x, c.v3.y, c.v3.z, "v3");
    }
}

// The angles are arbitrary. Every axis must have unit length, and each pair of axes must be
// perpendicular, within 1e-12.
TEST(SceneMatrix, AxesStayOrthonormal) {
    Matrix m = MakeMatrix({0, 0, 0}, {37, -71, 123});
    auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    EXPECT_NEAR(dot(m.v1, m.v1), 1, 1e-12);
    EXPECT_NEAR(dot(m.v2, m.v2), 1, 1e-12);
    EXPECT_NEAR(dot(m.v3, m.v3), 1, 1e-12);
    EXPECT_NEAR(dot(m.v1, m.v2), 0, 1e-12);
    EXPECT_NEAR(dot(m.v2, m.v3), 0, 1e-12);
    EXPECT_NEAR(dot(m.v1, m.v3), 0, 1e-12);
}

// A one-level description ID holding `id`, the key form that Get/SetParameter take.
DescId Id(int32_t id) {
    DescId d{};
    d.depth = 1;
    d.level[0].id = id;
    return d;
}

// Time{3, 30} is accepted. A zero denominator, a NaN numerator and a plain double in place of a
// Time are refused, and each refused set leaves time.num at 3.
TEST(SceneDocument, TimeParameterRefusesUnusableTimes) {
    HandleRegistry handles;
    Document doc(handles);
    EXPECT_TRUE(doc.SetParameter(Id(scene::kDocumentTime), Time{3, 30}));
    Value v;
    ASSERT_TRUE(doc.GetParameter(Id(scene::kDocumentTime), v));
    EXPECT_EQ(std::get<Time>(v).num, 3.0);
    EXPECT_FALSE(doc.SetParameter(Id(scene::kDocumentTime), Time{1, 0}));
    EXPECT_FALSE(doc.SetParameter(Id(scene::kDocumentTime), Time{std::nan(""), 1}));
    EXPECT_FALSE(doc.SetParameter(Id(scene::kDocumentTime), 2.0));
    EXPECT_EQ(doc.time.num, 3.0);
}

// Time {1, 2} is 0.5 s. At that time the heading track (0 to 90 over one second) gives 45 degrees,
// so v3 = (√0.5, 0, √0.5). The editor camera's PositionY track (0 to 4) gives 2, which shows that
// the passes animate the render view's editor camera as well as the document's objects.
TEST(SceneDocument, ExecutePassesMovesObjectsAndTheEditorCamera) {
    HandleRegistry handles;
    Document doc(handles);
    auto cam = CreateObject(handles, kCamera);
    cam->animation.push_back(Channel{Channel::Target::RotationH, 0, Track{{{0, 0}, {1, 90}}}});
    doc.objects.push_back(std::move(cam));
    doc.render_view->editor_camera->animation.push_back(
        Channel{Channel::Target::PositionY, 0, Track{{{0, 0}, {1, 4}}}});
    doc.time = {1, 2};
    EXPECT_TRUE(doc.ExecutePasses());
    ExpectVector(doc.objects[0]->mg.v3, std::sqrt(0.5), 0, std::sqrt(0.5), "v3 at 0.5 s");
    EXPECT_DOUBLE_EQ(doc.render_view->editor_camera->mg.off.y, 2.0);
}

// Original builds a document with the camera set as scene camera and a sphere that points at a
// material. That material's luminance shader is a stub plug-in node, and the render data holds one
// stub video post.
class SceneClone : public ::testing::Test {
protected:
    std::unique_ptr<Document> Original() {
        auto doc = std::make_unique<Document>(handles);
        auto material = std::make_unique<Material>(handles);
        material->name = "m";
        material->luminance.enabled = true;
        // Creating the node runs the stub's Init, which writes 100 to parameter 1002. The next
        // line sets it to 50, so reading 50 from a copy shows the value was carried over rather
        // than reset by Init.
        material->luminance.shader = module::PluginNode::Create(handles, stub.plugin);
        material->luminance.shader->data.data.SetReal(1002, 50.0);
        auto cam = CreateObject(handles, kCamera);
        cam->name = "Cam";
        auto ball = CreateObject(handles, kSphere);
        ball->material = material.get();
        doc->render_view->scene_camera = cam.get();
        doc->objects.push_back(std::move(cam));
        doc->objects.push_back(std::move(ball));
        doc->materials.push_back(std::move(material));
        doc->render_data->videoposts.push_back(module::PluginNode::Create(handles, stub.video_post));
        return doc;
    }
    HandleRegistry handles;
    test::StubShaderPlugin stub;
};

// The clone must add exactly two live instances, one for the shader and one for the video post.
// Edits to the copy must not reach the original, which still shows zoom 1, width 320 and time 0.
TEST_F(SceneClone, CopyIsDeepAndPointersPointIntoTheCopy) {
    auto doc = Original();
    const int live = test::StubShaderPlugin::live_instances();
    auto copy = doc->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(test::StubShaderPlugin::live_instances(), live + 2);  // shader and video post

    // Raw pointers in the copy must be remapped to the copy's own camera and material, not left
    // pointing into the original.
    EXPECT_EQ(copy->render_view->scene_camera, copy->objects[0].get());
    EXPECT_EQ(copy->objects[1]->material, copy->materials[0].get());
    EXPECT_NE(copy->materials[0]->luminance.shader.get(), doc->materials[0]->luminance.shader.get());
    EXPECT_NE(copy->materials[0]->luminance.shader->instance(), doc->materials[0]->luminance.shader->instance());
    EXPECT_EQ(copy->materials[0]->luminance.shader->data.data.GetReal(1002), 50.0);
    ASSERT_EQ(copy->render_data->videoposts.size(), 1u);
    EXPECT_NE(copy->render_view->editor_camera.get(), doc->render_view->editor_camera.get());

    // Changing the copy leaves the original alone, and the original outlives the copy.
    copy->objects[0]->position = {5, 5, 5};
    copy->objects[0]->data.data.SetReal(scene::kCameraZoom, 3.0);
    copy->materials[0]->luminance.shader->data.data.SetReal(1002, 7.0);
    copy->render_data->data.data.SetLong(scene::kSettingWidth, 10);
    copy->time = {9, 1};
    copy->ExecutePasses();
    // Destroying the copy first shows that the original does not depend on the copy's lifetime,
    // and that the copy's two instances are freed.
    copy.reset();
    EXPECT_EQ(test::StubShaderPlugin::live_instances(), live);
    EXPECT_EQ(doc->objects[0]->mg.off.x, 0.0);
    EXPECT_EQ(doc->objects[0]->data.data.GetReal(scene::kCameraZoom), 1.0);
    EXPECT_EQ(doc->materials[0]->luminance.shader->data.data.GetReal(1002), 50.0);
    EXPECT_EQ(doc->render_data->data.data.GetLong(scene::kSettingWidth), 320);
    EXPECT_EQ(doc->time.num, 0.0);
}

// With one allocation set to fail, Clone returns null as a whole, and any instances it had already
// made are freed, so the live count is unchanged. g_fail_next is global to the test program, so it
// is reset to 0 before other tests run.
TEST_F(SceneClone, FailsWholeWhenAShaderCannotBeCloned) {
    auto doc = Original();
    const int live = test::StubShaderPlugin::live_instances();
    test::StubShaderPlugin::FailNextAllocations(1);
    EXPECT_FALSE(doc->Clone());
    test::StubShaderPlugin::FailNextAllocations(0);
    EXPECT_EQ(test::StubShaderPlugin::live_instances(), live);
}

}  // namespace
}  // namespace rh::scene
