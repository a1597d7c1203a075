// A module is not unloaded while nodes of its plug-ins are alive: their instances and entry
// points are the module's. The refusal leaves it loaded, started and registered, and the nodes
// working; once they are gone it unloads as usual.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "scene/loader.h"
#include "scene/scene.h"
#include "support/host_session.h"

namespace rh::module {
namespace {

constexpr int32_t kFixtureShader = 9990001;
constexpr int32_t kVornVideoPost = 1028958;

// What keeps a node of the module alive: the node itself or a document that holds it.
struct Holder {
    std::unique_ptr<PluginNode> node;
    std::unique_ptr<scene::Document> doc;
    PluginNode* held = nullptr;
};

struct UnloadCase {
    const char* name;
    std::string module;
    int32_t id, type;  // the plug-in whose node is held
    std::function<Holder(test::HostSession&)> hold;
};
void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

Holder Node(test::HostSession& s, int32_t id, int32_t type) {
    Holder h;
    h.node = s.CreateNode(id, type);
    h.held = h.node.get();
    return h;
}

const UnloadCase kCases[] = {
    {"shader_node", FIXTURE_MODULE, kFixtureShader, module::kPluginShader,
     [](test::HostSession& s) { return Node(s, kFixtureShader, module::kPluginShader); }},
    {"clone_of_a_node_gone", FIXTURE_MODULE, kFixtureShader, module::kPluginShader,
     [](test::HostSession& s) {
         Holder h;
         h.node = s.CreateNode(kFixtureShader, module::kPluginShader)->Clone();
         h.held = h.node.get();
         return h;
     }},
    {"shader_of_a_document_material", FIXTURE_MODULE, kFixtureShader, module::kPluginShader,
     [](test::HostSession& s) {
         Holder h;
         std::string error;
         h.doc = scene::LoadSceneText(s.handles(),
                                      R"({"materials": [{"name": "m", "luminance": {"shader": {"plugin": 9990001}}}],
                                                      "objects": [{"kind": "sphere", "name": "S", "material": "m"}]})",
                                      "unload.scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
         EXPECT_NE(h.doc, nullptr) << error;
         if (h.doc) h.held = h.doc->materials.at(0)->luminance.shader.get();
         return h;
     }},
    {"video_post_of_a_document", test::VornModulePath(), kVornVideoPost, module::kPluginVideoPost,
     [](test::HostSession& s) {
         Holder h;
         h.doc = std::make_unique<scene::Document>(s.handles());
         h.doc->render_data->videoposts.push_back(s.CreateNode(kVornVideoPost, module::kPluginVideoPost));
         h.held = h.doc->render_data->videoposts.back().get();
         return h;
     }},
};

class ModuleUnload : public testing::TestWithParam<UnloadCase> {};

TEST_P(ModuleUnload, IsRefusedWhileNodesOfItLiveAndDoneOnceTheyAreGone) {
    const UnloadCase& c = GetParam();
    test::SessionOptions options;
    options.module = c.module;
    test::HostSession session(options);
    ASSERT_TRUE(session.loaded()) << session.load_error();
    ModuleRegistry& modules = session.host().modules();
    Module* module = &session.module();

    Holder holder = c.hold(session);
    ASSERT_NE(holder.held, nullptr);
    EXPECT_EQ(module->live_nodes(), 1u);
    const std::string refusal = modules.Unload(module);
    EXPECT_NE(refusal.find("not unloaded: 1 node of its plug-ins alive"), std::string::npos) << refusal;
    modules.EndAll();  // refused the same way
    ASSERT_EQ(modules.modules(), std::vector<Module*>{module});
    EXPECT_FALSE(module->ended());
    EXPECT_NE(session.host().plugins().Find(c.id, c.type), nullptr);
    // The node still reaches its module: a copy is made through the module's allocator and Init.
    EXPECT_NE(holder.held->Clone(), nullptr);

    holder = Holder{};
    EXPECT_EQ(module->live_nodes(), 0u);
    EXPECT_EQ(modules.Unload(module), "");  // ended, nothing left allocated
    EXPECT_TRUE(modules.modules().empty());
    EXPECT_EQ(session.host().plugins().Find(c.id, c.type), nullptr);
    EXPECT_EQ(session.memory().LiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Holders, ModuleUnload, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rh::module
