// Nodes of the module that something else holds: a video post inserted into render settings and
// a shader of a loaded material belong to their holder, so node.free refuses them and the
// holder frees them once.
#include <gtest/gtest.h>

#include "scene/loader.h"
#include "support/host_session.h"
#include "table/families.h"

namespace rh::test {
namespace {

constexpr int32_t kShader = 1028957;
constexpr int32_t kVideoPost = 1028958;

// node.free on a node that `holder` holds: whether the table refused it. When it did not,
// the holder lets go of the freed node, so that the failure is not followed by a double free.
template <class Holder>
bool FreeIsRefused(Host& host, Holder& holder) {
    const size_t before = host.violations().Count();
    table::NodeTable()->free(holder.get());
    if (host.violations().Count() == before + 1) return true;
    holder.release();
    return false;
}

TEST(NodeOwner, InsertedVideoPostBelongsToTheRenderSettings) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    {
        auto doc = std::make_unique<scene::Document>(s.handles());
        HNode* vp = table::VideoPostTable()->alloc(kVideoPost);
        ASSERT_NE(vp, nullptr);
        table::VideoPostTable()->insert(doc->render_data.get(), vp, nullptr);
        ASSERT_EQ(doc->render_data->videoposts.size(), 1u);
        EXPECT_EQ(vp->owner, doc->render_data.get());
        ASSERT_TRUE(FreeIsRefused(s.host(), doc->render_data->videoposts.front()));

        // The copy a render works on holds its own.
        auto copy = doc->Clone();
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->render_data->videoposts.size(), 1u);
        EXPECT_EQ(copy->render_data->videoposts.front()->owner, copy->render_data.get());
        s.host().violations().Clear();

        // Not inserted, a node is the caller's to free.
        std::unique_ptr<HNode> loose(table::VideoPostTable()->alloc(kVideoPost));
        ASSERT_NE(loose, nullptr);
        EXPECT_FALSE(FreeIsRefused(s.host(), loose));
    }
    EXPECT_EQ(s.EndAndUnload(), 0u);
    EXPECT_EQ(s.Violations(), 0u);
}

TEST(NodeOwner, LoadedShaderBelongsToItsMaterial) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    {
        std::string error;
        auto doc =
            scene::LoadSceneText(s.handles(), R"({"materials": [
            {"name": "a", "color": {"shader": {"plugin": 1028957}}, "luminance": {"shader": {"plugin": 1028957}}}]})",
                                 "owners.scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
        ASSERT_TRUE(doc) << error;
        auto copy = doc->Clone();
        ASSERT_TRUE(copy);
        for (scene::Document* d : {doc.get(), copy.get()}) {
            SCOPED_TRACE(d == doc.get() ? "loaded" : "copied");
            scene::Material& m = *d->materials.at(0);
            for (scene::MaterialChannel* channel : {&m.color, &m.luminance}) {
                ASSERT_TRUE(channel->shader);
                EXPECT_EQ(channel->shader->plugin().id, kShader);
                EXPECT_EQ(channel->shader->owner, &m);
                ASSERT_TRUE(FreeIsRefused(s.host(), channel->shader));
            }
        }
        s.host().violations().Clear();
    }
    EXPECT_EQ(s.EndAndUnload(), 0u);
    EXPECT_EQ(s.Violations(), 0u);
}

}  // namespace
}  // namespace rh::test
