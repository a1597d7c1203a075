// Start-up: the banner, the two registrations and what happens when the host refuses them.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/host_session.h"

namespace rh::test {
namespace {

// The shader's and the video post's ids; registrations and lookups below are keyed by these.
constexpr int32_t kShader = 1028957;
constexpr int32_t kVideoPost = 1028958;

// The console must show these four lines in this order.
const std::vector<std::string> kBanner = {"--------------------", "Tamsel Vorn Shader",
                                          "Made by Tamsel Vorn: a live view into another scene",
                                          "--------------------"};

TEST(ModuleStartUp, PrintsTheBannerAndRegistersShaderThenVideoPost) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    // The banner is printed during start-up.
    EXPECT_EQ(s.ConsoleLines(), kBanner);
    // One ordered record of the start: every banner line before the first registration.
    std::vector<std::string> expected;
    for (const std::string& line : kBanner) expected.push_back("print " + line);
    expected.push_back("register " + std::to_string(kShader));
    expected.push_back("register " + std::to_string(kVideoPost));
    EXPECT_EQ(s.table().Events(), expected);
    // An answer of 1 from the last module step means the start succeeded.
    EXPECT_EQ(s.module().steps().back().answer, 1);

    auto plugins = s.Plugins();
    ASSERT_EQ(plugins.size(), 2u);
    // Plugins() keeps registration order, so the shader comes first.
    const HPlugin& shader = *plugins[0];
    const HPlugin& vp = *plugins[1];
    EXPECT_EQ(shader.id, kShader);
    EXPECT_EQ(shader.type, PLUGINTYPE_SHADER);
    EXPECT_EQ(shader.info, 0);
    EXPECT_EQ(shader.disk_level, 0);
    ASSERT_NE(shader.description, nullptr);
    EXPECT_EQ(shader.description->name, "Xvornshader");

    EXPECT_EQ(vp.id, kVideoPost);
    EXPECT_EQ(vp.type, PLUGINTYPE_VIDEOPOST);
    // The video post is registered hidden, with no description. DescriptionCalls of 0 shows the
    // host was never asked for one.
    EXPECT_EQ(vp.info, PLUGINFLAG_HIDE);
    EXPECT_TRUE(vp.hidden());
    EXPECT_EQ(vp.priority, 0);
    EXPECT_EQ(vp.description, nullptr);
    EXPECT_EQ(s.table().DescriptionCalls(kVideoPost), 0);

    EXPECT_EQ(shader.name, "Vorn Shader");
    // Both registrations carry the same display name.
    EXPECT_EQ(vp.name, shader.name);
    // The revision the module needs, whatever the revision of the headers it was built with.
    EXPECT_EQ(shader.api_version, 13000);
    EXPECT_EQ(vp.api_version, 13000);
}

// Each of the five parameters must be found by id with its symbol and data type. Id 1001 must stay
// unused.
TEST(ModuleStartUp, DescriptionHoldsTheFiveParameters) {
    HostSession s;
    const HPlugin* shader = s.Plugin(kShader, PLUGINTYPE_SHADER);
    ASSERT_TRUE(shader && shader->description);
    struct Expected {
        int32_t id;
        const char* symbol;
        int32_t dtype;
    };
    for (Expected e : {Expected{1000, "SCENE_FILE", DTYPE_FILENAME}, Expected{1002, "FRAME_WIDTH", DTYPE_REAL},
                       Expected{1003, "FRAME_HEIGHT", DTYPE_REAL}, Expected{1004, "FOLLOW_RENDER_TIME", DTYPE_BOOL},
                       Expected{1005, "FIXED_TIME", DTYPE_TIME}}) {
        const module::Parameter* p = shader->description->FindById(e.id);
        ASSERT_NE(p, nullptr) << e.id;
        EXPECT_EQ(p->symbol, e.symbol);
        EXPECT_EQ(p->dtype, e.dtype);
    }
    EXPECT_EQ(shader->description->FindById(1001), nullptr);
    // Both frame sizes must declare a lower bound above zero.
    for (int32_t id : {1002, 1003}) {
        const module::Parameter* p = shader->description->FindById(id);
        ASSERT_TRUE(p->min.has_value());
        EXPECT_GT(*p->min, 0.0) << "a frame size of 0 would divide by zero";
    }
}

TEST(ModuleStartUp, MissingResourcesRegisterNothingAndStillStart) {
    SessionOptions o;
    // The arrange hook runs before the session starts the module, so the host already lacks
    // resources at start.
    o.arrange = [](HostSession& s) { s.table().no_resources = true; };
    HostSession s(o);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    EXPECT_EQ(s.ConsoleLines(), kBanner);
    EXPECT_TRUE(s.Plugins().empty());
    // Start still answers 1: the banner is printed and nothing is registered, without failing the
    // load.
    EXPECT_EQ(s.module().steps().back().action, C4DPL_START);
    EXPECT_EQ(s.module().steps().back().answer, 1);
}

TEST(ModuleStartUp, StartWithoutResourceMessageRegistersNothing) {
    SessionOptions o;
    // With `start` off, the session loads the module but leaves Init and Start to the test.
    o.start = false;
    HostSession s(o);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().Init(), 1);
    // Start is called with no resource message delivered before it, so nothing may be registered.
    EXPECT_EQ(s.module().Start(), 1);  // no resources loaded yet: empty name, plug-ins left out
    EXPECT_TRUE(s.Plugins().empty());
}

// The host refuses a step of the registration in different ways.
TEST(ModuleStartUp, RefusalsStopTheStartAtTheFailedStep) {
    // Each case refuses one step and records how far the registration got before it stopped.
    struct Case {
        const char* what;
        std::function<void(WrappedTable&)> arrange;
        bool shader_registered;
        bool videopost_attempted;
    };
    // The first four refusals stop before the video post is tried. Only a refused video post
    // follows a registered shader.
    const std::vector<Case> cases = {
        {"description refused", [](WrappedTable& t) { t.refuse_descriptions.insert(kShader); }, false, false},
        {"no description library", [](WrappedTable& t) { t.no_description_library = true; }, false, false},
        {"library table too short",
         [](WrappedTable& t) {
             // The size is cut to end just before register_description, so the module must check
             // the size before calling that entry.
             t.description_library_size = int32_t(offsetof(HDescriptionLibrary, register_description));
         },
         false, false},
        {"shader refused", [](WrappedTable& t) { t.refuse_plugins.insert(kShader); }, false, false},
        {"video post refused", [](WrappedTable& t) { t.refuse_plugins.insert(kVideoPost); }, true, true},
    };
    for (const Case& c : cases) {
        SessionOptions o;
        // `c` is captured by reference. That is valid because the session is built, and the hook
        // run, within this iteration.
        o.arrange = [&c](HostSession& session) { c.arrange(session.table()); };
        HostSession s(o);
        ASSERT_TRUE(s.loaded()) << s.load_error();
        EXPECT_EQ(s.ConsoleLines(), kBanner) << c.what;
        EXPECT_EQ(s.module().steps().back().action, C4DPL_START) << c.what;
        // Every refusal turns the start's answer into 0, while the banner is still printed.
        EXPECT_EQ(s.module().steps().back().answer, 0) << c.what;
        EXPECT_EQ(s.Plugin(kShader, PLUGINTYPE_SHADER) != nullptr, c.shader_registered) << c.what;
        // In no case does a video post end up registered.
        EXPECT_EQ(s.Plugin(kVideoPost, PLUGINTYPE_VIDEOPOST), nullptr) << c.what;
        const std::vector<int32_t> attempts = s.table().RegistrationCalls();
        const bool vp_attempted = std::find(attempts.begin(), attempts.end(), kVideoPost) != attempts.end();
        EXPECT_EQ(vp_attempted, c.videopost_attempted) << c.what;
        // Even after a failed start, unloading must report zero leaked blocks.
        EXPECT_EQ(s.EndAndUnload(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace rh::test
