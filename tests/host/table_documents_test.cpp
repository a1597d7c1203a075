/*
 * Exercises the host's document and video-post tables against scene fixtures read from disk. Each
 * test owns a Host, and its violation log counts every misuse a slot reports. A fixture is loaded
 * through the document table's load slot with objects and materials in the filter. The tests then
 * reach the loaded document's time, passes, view camera, global matrix and render data. They also
 * check that wrong handles get one report under the slot's name with a neutral answer, and that
 * inserted video posts keep their order, refuse duplicates and are owned by the render data.
 */
#include <gtest/gtest.h>

#include "host/scene_stub_plugin.h"
#include "scene/scene.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::scene {
namespace {

// Built from the directory macro the build supplies; names given to LoadFixture are appended after
// the trailing slash.
const std::string kFixtures = std::string(VORN_FIXTURES_DIR) + "/scenes/";

class SceneTables : public ::testing::Test {
protected:
    // Runs before each test. A null from either table stops the test, because every case calls
    // through both.
    void SetUp() override {
        docs = table::DocumentTable();
        vps = table::VideoPostTable();
        ASSERT_TRUE(docs && vps);
    }
    // Wraps the name in an HFilename registered with this host, so the load slot sees a valid
    // handle. The caller owns the returned node, or gets null on a failed load.
    HNode* LoadFixture(const std::string& name, int32_t filter = scene::kLoadObjects | scene::kLoadMaterials) {
        HFilename file(host.handles(), kFixtures + name);
        return docs->load(&file, filter, nullptr);
    }
    Host host;
    const HDocumentTable* docs = nullptr;
    const HVideoPostTable* vps = nullptr;
};

TEST_F(SceneTables, LoadsAFileAndReachesItsViewCamerasAndSettings) {
    std::unique_ptr<HNode> doc(LoadFixture("every_kind.scene.json"));
    ASSERT_TRUE(doc);
    // Time 7/25; reading it back through get_time returns the same numerator, 7.
    HTime t{7, 25};
    docs->set_time(doc.get(), &t);
    HTime back{};
    docs->get_time(doc.get(), &back);
    EXPECT_EQ(back.num, 7.0);
    EXPECT_TRUE(docs->execute_passes(doc.get(), nullptr, 1, 1, 1, BUILDFLAGS_EXTERNALRENDERER));

    // The camera is looked up from the base draw view. Passing the document itself as the view is
    // a reported misuse; see the wrong-handle test.
    HNode* view = docs->get_render_base_draw(doc.get());
    HNode* camera = docs->get_scene_camera(view, doc.get());
    ASSERT_TRUE(camera);
    EXPECT_EQ(static_cast<Object*>(camera)->name, "Cam");
    HMatrix mg{};
    docs->get_mg(camera, &mg);
    // The fixture's camera sits at z = -5 in its global matrix.
    EXPECT_EQ(mg.off.z, -5.0);
    ASSERT_TRUE(docs->get_editor_camera(view));
    HNode* rd = docs->get_active_render_data(doc.get());
    ASSERT_TRUE(rd);
    EXPECT_EQ(rd->data.data.GetLong(scene::kSettingWidth), 64);
    // A well-formed run must leave the violation log empty.
    EXPECT_EQ(host.violations().Count(), 0u);
}

TEST_F(SceneTables, ABadLoadAnswersNull) {
    // A file that does not exist yields null without a violation; only the null file name below is
    // counted.
    EXPECT_EQ(LoadFixture("no_such.scene.json"), nullptr);
    EXPECT_EQ(docs->load(nullptr, 3, nullptr), nullptr);
    EXPECT_EQ(host.violations().Count(), 1u);  // the null file name
}

TEST_F(SceneTables, WrongHandlesAreReportedBySlotAndAnswerNeutrally) {
    std::unique_ptr<HNode> doc(LoadFixture("every_kind.scene.json"));
    ASSERT_TRUE(doc);
    // Valid because the load slot returns a Document for a scene file.
    auto* d = static_cast<Document*>(doc.get());
    HNode* material = d->materials[0].get();
    HString not_a_node(host.handles(), "x");
    HMatrix mg{};
    struct Case {
        std::function<void()> call;
        const char* slot;
    };
    // Each case is one misuse, and each must log exactly one line that starts with its slot name.
    const Case cases[] = {
        {[&] { docs->get_mg(material, &mg); }, "document.get_mg"},
        {[&] { docs->get_mg(reinterpret_cast<HNode*>(&not_a_node), &mg); }, "document.get_mg"},
        {[&] { docs->get_mg(d->objects[0].get(), nullptr); }, "document.get_mg"},
        {[&] { EXPECT_EQ(docs->get_active_render_data(d->objects[0].get()), nullptr); },
         "document.get_active_render_data"},
        {[&] { EXPECT_EQ(docs->get_scene_camera(doc.get(), doc.get()), nullptr); }, "document.get_scene_camera"},
        {[&] {
             // A zero denominator is refused, so the document keeps its fixture denominator of 25,
             // which is checked after the loop.
             HTime zero{1, 0};
             docs->set_time(doc.get(), &zero);
         },
         "document.set_time"},
        {[&] { EXPECT_FALSE(docs->execute_passes(nullptr, nullptr, 1, 1, 1, 0)); }, "document.execute_passes"},
        {[&] { vps->insert(d->render_data.get(), material, nullptr); }, "videopost.insert"},
    };
    // Clearing the log before every call means the single-line check counts this case's report
    // alone.
    for (const auto& c : cases) {
        host.violations().Clear();
        c.call();
        auto v = host.violations().Lines();
        ASSERT_EQ(v.size(), 1u) << c.slot;
        // rfind at position 0 is a prefix test: the report must begin with the slot name.
        EXPECT_EQ(v[0].rfind(c.slot, 0), 0u) << v[0];
    }
    EXPECT_EQ(mg.v1.x, 1.0);       // identity for a bad object
    EXPECT_EQ(d->time.den, 25.0);  // the zero denominator was not taken
}

TEST_F(SceneTables, InsertPutsVideoPostsFirstOrAfterTheirPredecessor) {
    test::StubShaderPlugin stub;
    // Built directly on the host's handles; its render data is where every insert below lands.
    Document doc(host.handles());
    HNode* rd = doc.render_data.get();
    // Released because insert hands ownership to the render data's video-post list, which frees
    // the posts with the document.
    HNode* a = module::PluginNode::Create(host.handles(), stub.video_post).release();
    HNode* b = module::PluginNode::Create(host.handles(), stub.video_post).release();
    HNode* c = module::PluginNode::Create(host.handles(), stub.video_post).release();
    vps->insert(rd, a, nullptr);  // a
    vps->insert(rd, b, nullptr);  // b a
    // A null predecessor puts the post at the front; a given predecessor places it right after
    // that one.
    vps->insert(rd, c, b);        // b c a
    const auto& list = doc.render_data->videoposts;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].get(), b);
    EXPECT_EQ(list[1].get(), c);
    EXPECT_EQ(list[2].get(), a);
    vps->insert(rd, a, nullptr);  // twice: refused, list unchanged
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(host.violations().Count(), 1u);
}

TEST_F(SceneTables, AllocMakesAVideoPostOfARegisteredPlugIn) {
    test::StubShaderPlugin stub;
    const int32_t id = 990417;  // ours, unused by any module
    auto plugin = std::make_unique<HPlugin>(host.handles());
    plugin->type = module::kPluginVideoPost;
    plugin->id = id;
    plugin->name = "Test Post";
    plugin->allocator = test::StubShaderPlugin::Allocate;
    plugin->entries = test::StubShaderPlugin::Entries();
    // alloc finds plug-ins by id among those registered with the video-post type.
    ASSERT_TRUE(host.plugins().Register(std::move(plugin)));
    // Baseline taken here, because other stub instances may already be alive.
    const int live = test::StubShaderPlugin::live_instances();
    HNode* vp = vps->alloc(id);
    ASSERT_TRUE(vp);
    EXPECT_EQ(vp->node_kind, NodeKind::VideoPost);
    EXPECT_EQ(vp->type, id);
    EXPECT_EQ(vps->alloc(id + 1), nullptr);  // nothing registered there
    {
        // The inserted post now belongs to this document, so leaving the scope releases the stub
        // instance behind it.
        Document doc(host.handles());
        vps->insert(doc.render_data.get(), vp, nullptr);
        EXPECT_EQ(test::StubShaderPlugin::live_instances(), live + 1);
    }
    EXPECT_EQ(test::StubShaderPlugin::live_instances(), live);  // freed with its document
}

}  // namespace
}  // namespace rh::scene
