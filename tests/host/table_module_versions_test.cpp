// Modules built for an older revision of the host interface, loaded as the host loads any.
#include <gtest/gtest.h>

#include "support/host_session.h"
#include "table/plugin_entries.h"

namespace rh::module {
namespace {

constexpr int32_t kOldShader = 9990101;

test::SessionOptions Module(const char* path) {
    test::SessionOptions options;
    options.module = path;
    return options;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& word) {
    for (const std::string& line : lines)
        if (line.find(word) != std::string::npos) return true;
    return false;
}

// The module's shader table ends where revision 13000 ended it; right behind it lies a copy_to
// that refuses every copy. The host copies only what the table's size covers.
TEST(ModuleVersions, AModuleOfTheOldestRevisionLoadsAndRunsWithTheHostsDefaults) {
    test::HostSession session(Module(REVISION_13000_MODULE));
    ASSERT_TRUE(session.loaded()) << session.load_error();
    const HPlugin* plugin = session.Plugin(kOldShader, module::kPluginShader);
    ASSERT_NE(plugin, nullptr) << ::testing::PrintToString(session.host().plugins().Refusals());
    auto* entries = dynamic_cast<const table::ShaderEntries*>(plugin->entries.get());
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->slots().copy_to, nullptr);

    auto node = session.CreateNode(kOldShader, module::kPluginShader);
    ASSERT_NE(node, nullptr);
    auto clone = node->Clone();
    ASSERT_NE(clone, nullptr) << "the host read past the module's table";
    EXPECT_EQ(clone->data.data.GetReal(1000), 3.0);  // written by Init, copied by the host
    module::ChannelData cd{};
    const Vec3 color = clone->Output(cd);
    EXPECT_EQ(color.x, 0.25);
    EXPECT_EQ(clone->GetRenderInfo(), 0);  // a null slot: the host's default
    node.reset();
    clone.reset();
    EXPECT_EQ(session.EndAndUnload(), 0u);
    EXPECT_EQ(session.Violations(), 0u);
}

TEST(ModuleVersions, AModuleBelowTheOldestRevisionIsRefusedWithTheVersionsNamed) {
    test::HostSession session(Module(REVISION_12999_MODULE));
    ASSERT_TRUE(session.loaded()) << session.load_error();
    EXPECT_EQ(session.Plugin(kOldShader, module::kPluginShader), nullptr);
    const auto refusals = session.host().plugins().Refusals();
    ASSERT_EQ(refusals.size(), 1u);
    for (const std::string version :
         {std::string("12999"), std::to_string(HOST_API_MIN_VERSION), std::to_string(HOST_API_VERSION)})
        EXPECT_TRUE(Mentions(refusals, version)) << refusals[0];
}

}  // namespace
}  // namespace rh::module
