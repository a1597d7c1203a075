// Loading, starting and ending a module through c4d_main, with the host's small fixture module.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_session.h"
#include "table/families.h"

namespace fs = std::filesystem;

namespace rh::module {
namespace {

// The id the fixture module registers its shader under; lookups, description counts and refusals
// all use it.
constexpr int32_t kFixtureShader = 9990001;

// Points the session at the fixture module the build provides; every other option keeps its
// session default.
test::SessionOptions Fixture() {
    test::SessionOptions options;
    options.module = FIXTURE_MODULE;
    return options;
}

// Collects each recorded step's answer in call order, so a whole start-up can be compared as one
// vector.
std::vector<int32_t> Answers(const Module& m) {
    std::vector<int32_t> answers;
    for (const Step& s : m.steps()) answers.push_back(s.answer);
    return answers;
}

TEST(ModuleLifecycle, StartUpRegistersWithDescriptionAndEndsClean) {
    test::HostSession session(Fixture());
    ASSERT_TRUE(session.loaded()) << session.load_error();
    // Init, then message, then the start call, whose answer is the last one recorded.
    ASSERT_EQ(session.module().steps().size(), 3u);
    EXPECT_EQ(session.module().steps()[0].action, module::kActionInitSys);
    EXPECT_EQ(session.module().steps()[1].action, module::kActionMessage);
    EXPECT_EQ(Answers(session.module()), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(session.ConsoleLines(), std::vector<std::string>{"fixture module started"});

    auto plugins = session.Plugins();
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins[0]->id, kFixtureShader);
    EXPECT_EQ(plugins[0]->name, "Fixture Shader");
    ASSERT_NE(plugins[0]->description, nullptr);
    EXPECT_EQ(plugins[0]->description->name, "Xfixture");
    // The description is asked for once, and resources are loaded once from the module's own
    // directory.
    EXPECT_EQ(session.table().DescriptionCalls(kFixtureShader), 1);
    EXPECT_EQ(session.table().ResourceLoads(session.module().directory()), 1);

    // A clean end answers 0.
    EXPECT_EQ(session.EndAndUnload(), 0u);
    // Ending the module takes its shader out of the plug-in registry.
    EXPECT_EQ(session.host().plugins().Find(kFixtureShader, module::kPluginShader), nullptr);
    EXPECT_EQ(session.Violations(), 0u);
}

TEST(ModuleLifecycle, PluginNodeHoldsWhatInitWroteAndFreesThroughTheTable) {
    test::HostSession session(Fixture());
    ASSERT_TRUE(session.loaded()) << session.load_error();
    auto node = session.CreateNode(kFixtureShader, module::kPluginShader);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->data.data.Has(1002));        // a description default is not written behind Init
    EXPECT_EQ(node->data.data.GetReal(1003), 7.0);  // written by Init
    const HNodeTable& nodes = *table::NodeTable();
    EXPECT_EQ(nodes.get_type(node.get()), kFixtureShader);
    // Index 0 answers the module's instance; any other index answers null.
    EXPECT_EQ(nodes.get_node_data(node.get(), 0), node->instance());
    EXPECT_EQ(nodes.get_node_data(node.get(), 1), nullptr);
    // The one live block is the instance the module allocated for this node.
    EXPECT_EQ(session.memory().LiveCount(), 1u);

    // Making a material the owner is what makes node.free refuse this node.
    HNode holder(session.handles(), NodeKind::Material, 5703);
    node->owner = &holder;
    nodes.free(node.get());  // held by a material: refused
    EXPECT_EQ(session.Violations(), 1u);
    node->owner = nullptr;
    nodes.free(node.release());  // free-standing: the module's instance goes back too
    EXPECT_EQ(session.memory().LiveCount(), 0u);
    EXPECT_EQ(session.EndAndUnload(), 0u);
}

TEST(ModuleLifecycle, OldApiVersionIsRefusedAndNotStarted) {
    auto options = Fixture();
    // With a table version the module refuses, only its version-error answer is recorded: no
    // message, no start, no plug-ins.
    options.arrange = [](test::HostSession& s) { s.table().api_version = 12999; };
    test::HostSession session(options);
    ASSERT_TRUE(session.loaded());
    EXPECT_EQ(Answers(session.module()), std::vector<int32_t>{C4DPL_ERROR_VERSION});
    EXPECT_TRUE(session.Plugins().empty());
    EXPECT_EQ(session.EndAndUnload(), 0u);
}

TEST(ModuleLifecycle, RawActions) {
    auto options = Fixture();
    // The module is loaded but not started, so each action can be sent by hand.
    options.start = false;
    test::HostSession session(options);
    ASSERT_TRUE(session.loaded());
    EXPECT_EQ(session.Call(module::kActionVersion), C4DPL_INIT_VERSION);
    // An unknown action gets the error answer.
    EXPECT_EQ(session.Call(99), module::kAnswerError);
    HFilename path(session.handles(), session.module().path());
    // Init is given the host table and the module's own path, as a normal start would give it.
    EXPECT_EQ(session.Call(module::kActionInitSys, session.host().table(), nullptr, &path), 1);
    EXPECT_TRUE(session.module().initialised());
    EXPECT_EQ(session.Call(module::kActionMessage, reinterpret_cast<void*>(intptr_t(module::kMessageInitResources))),
              1);
    EXPECT_EQ(session.EndAndUnload(), 0u);  // the host sends the end call the module is owed
}

// One start-up scenario: how the wrapped table is altered, the expected answers to the message and
// start steps, and whether the shader ends up registered.
struct ResourceCase {
    const char* name;
    std::function<void(test::WrappedTable&)> arrange;
    int32_t message_answer;  // to message 1
    int32_t start_answer;
    bool registered;
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class ModuleStartUp : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ModuleStartUp, HostRefusalsReachTheModule) {
    auto options = Fixture();
    // arrange runs before the module starts, so the altered table is the one the module sees.
    options.arrange = [](test::HostSession& s) { GetParam().arrange(s.table()); };
    test::HostSession session(options);
    ASSERT_TRUE(session.loaded());
    // Init always answers 1 here; only the message and start answers vary.
    EXPECT_EQ(Answers(session.module()), (std::vector<int32_t>{1, GetParam().message_answer, GetParam().start_answer}));
    EXPECT_EQ(session.Plugins().size(), GetParam().registered ? 1u : 0u);
    EXPECT_EQ(session.EndAndUnload(), 0u);
    EXPECT_EQ(session.Violations(), 0u);
}

// Missing resources make the message answer -1 while start still answers 1, with nothing
// registered. A missing or short description library, or a refused description or registration,
// leaves the message at 1 but makes start answer 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleStartUp,
    ::testing::Values(ResourceCase{"no_resources", [](test::WrappedTable& t) { t.no_resources = true; }, -1, 1, false},
                      ResourceCase{"resources_elsewhere",
                                   [](test::WrappedTable& t) { t.resource_dir = FIXTURE_RESOURCES_DIR; }, 1, 1, true},
                      ResourceCase{"resources_missing_there",
                                   [](test::WrappedTable& t) { t.resource_dir = "/nonexistent"; }, -1, 1, false},
                      ResourceCase{"no_description_library",
                                   [](test::WrappedTable& t) { t.no_description_library = true; }, 1, 0, false},
                      ResourceCase{"short_description_library",
                                   [](test::WrappedTable& t) { t.description_library_size = 8; }, 1, 0, false},
                      ResourceCase{"description_refused",
                                   [](test::WrappedTable& t) { t.refuse_descriptions.insert(kFixtureShader); }, 1, 0,
                                   false},
                      ResourceCase{"registration_refused",
                                   [](test::WrappedTable& t) { t.refuse_plugins.insert(kFixtureShader); }, 1, 0,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleLifecycle, LeakIsReportedAfterTheEnd) {
    test::HostSession session(Fixture());
    ASSERT_TRUE(session.loaded());
    EXPECT_EQ(session.module().SendMessage(7777), 1);  // leaves one block
    Module* module = &session.module();
    // Unloading through the module registry returns the report text; it names the leaked block
    // count, its size and the source file.
    std::string report = session.host().modules().Unload(module);
    EXPECT_NE(report.find("1 block (24 bytes)"), std::string::npos) << report;
    EXPECT_NE(report.find("fixture_module.cpp:"), std::string::npos) << report;
    // Frees what the leak left, so the session's own teardown starts with no live blocks.
    for (const auto& b : session.memory().LiveBlocks()) session.memory().Free(const_cast<void*>(b.address));
}

TEST(ModuleLifecycle, AllocationFailureDuringStartUpIsSurvived) {
    // Each request of the start-up fails in turn: no crash, no block kept.
    for (uint64_t n = 1;; ++n) {
        auto options = Fixture();
        options.arrange = [n](test::HostSession& s) { s.memory().FailNth(n); };
        test::HostSession session(options);
        ASSERT_TRUE(session.loaded());
        // hit is false once n is beyond the number of requests the start-up makes.
        bool hit = session.memory().FailedCount() > 0;
        int32_t start_answer = session.module().steps().back().answer;
        EXPECT_EQ(session.EndAndUnload(), 0u) << "failing request " << n;
        if (!hit) break;
        // Every failed request must make the start call answer 0.
        EXPECT_EQ(start_answer, 0) << "failing request " << n;
    }
}

TEST(ModuleFinding, FolderFileAndErrors) {
    std::string error;
    // Given a folder, the search finds exactly the one fixture module in it.
    auto found = FindModules(FIXTURE_PLUGINS_DIR, error);
    ASSERT_EQ(found.size(), 1u) << error;
    EXPECT_EQ(fs::path(found[0]).filename(), fs::path(FIXTURE_MODULE).filename());
    // A path to the module file itself is accepted too.
    EXPECT_EQ(FindModules(FIXTURE_MODULE, error).size(), 1u);

    // Each failing kind of path returns nothing and leaves its own message in error.
    EXPECT_TRUE(FindModules("/nonexistent/plugins", error).empty());
    EXPECT_NE(error.find("does not exist"), std::string::npos);
    EXPECT_TRUE(FindModules(FIXTURE_RESOURCES_DIR "/resources/strings.json", error).empty());
    EXPECT_NE(error.find("not a plug-in module"), std::string::npos);
    EXPECT_TRUE(FindModules(FIXTURE_RESOURCES_DIR "/resources", error).empty());
    EXPECT_NE(error.find("no plug-in module"), std::string::npos);

    Host host;
    // Loading a file that is not a module answers null and sets error.
    Module* m = host.modules().Load(FIXTURE_RESOURCES_DIR "/resources/strings.json", error);
    EXPECT_EQ(m, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rh::module
