// The checks of register_plugin and the description library, on a plug-in registry of its own.
#include <gtest/gtest.h>

#include "module/plugin_registry.h"
#include "table/plugin_entries.h"

namespace rh::module {
namespace {

// The library table the registry hands out for its description library; its slot is not called.
const HDescriptionLibrary kLibrary{.size = sizeof(HDescriptionLibrary)};

// Set as the allocator of both records so that registration finds one. It returns null, and no
// test in this file creates a node from these records.
void* Allocate() { return nullptr; }

// The records a module hands to register_plugin. Each entry table and its nested node table carry
// the full size of the host's struct, and each plug-in record points at its table. Every slot is
// left null, and the cases below refuse only on sizes, a missing allocator or a missing table.
struct Records {
    HShaderEntries shader_entries{};
    HVideoPostEntries vp_entries{};
    HShaderPlugin shader{};
    HVideoPostPlugin vp{};

    Records() {
        shader_entries.size = sizeof(HShaderEntries);
        // The nested node table has a size of its own, checked apart from the outer table's size
        // (see short_node_entries).
        shader_entries.node.size = sizeof(HNodeEntries);
        vp_entries.size = sizeof(HVideoPostEntries);
        vp_entries.node.size = sizeof(HNodeEntries);
        shader.allocator = Allocate;
        shader.entries = &shader_entries;
        vp.allocator = Allocate;
        vp.entries = &vp_entries;
        // Marks the video post hidden, which KeepsOrderAndFindsByIdTypeAndName reads back through
        // hidden().
        vp.info = module::kPluginFlagHide;
    }
};

// One way to spoil an otherwise valid shader registration, with the text its refusal must contain.
struct RegistrationCase {
    const char* name;
    // Gets the records and every argument of RegisterPlugin by reference and changes what it
    // spoils. An empty body leaves the valid shader registration as it is.
    std::function<void(Records&, int32_t& api, int32_t& type, int32_t& id, std::string& label, int32_t& size)> spoil;
    const char* reason;  // part of the refusal; null: accepted
};

void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.name; }

class ModuleRegistration : public ::testing::TestWithParam<RegistrationCase> {};

// Each case starts from a valid shader registration (current API version, id 1028957, exact record
// size), applies its spoil, then registers once.
TEST_P(ModuleRegistration, ChecksTheRegistration) {
    HandleRegistry handles;
    PluginRegistry registry(handles, &kLibrary);
    Records r;
    int32_t api = HOST_API_VERSION, type = module::kPluginShader, id = 1028957, size = sizeof(HShaderPlugin);
    std::string label = "Vorn Shader";
    // Occupies id 42 with a video post first, so that taken_id, which asks for 42 as a shader,
    // shows that an id is taken across types. This success adds no refusal line, which the count
    // of one below relies on.
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginVideoPost, 42, "taken", &r.vp,
                                      sizeof(r.vp), nullptr));
    GetParam().spoil(r, api, type, id, label, size);
    // The record follows the type, not the size. video_post_record_as_shader keeps the shader
    // record but passes the video post size and is refused, so the size must equal the type's
    // record size, not merely cover it.
    const void* record = type == module::kPluginVideoPost ? static_cast<const void*>(&r.vp) : &r.shader;
    bool ok = table::RegisterPlugin(registry, api, type, id, label, record, size, nullptr);
    if (!GetParam().reason) {
        EXPECT_TRUE(ok);
        EXPECT_NE(registry.Find(id, type), nullptr);
        return;
    }
    // A refused plug-in cannot be found and leaves exactly one refusal line, the one from this
    // call.
    EXPECT_FALSE(ok);
    EXPECT_EQ(registry.Find(id, type), nullptr);
    ASSERT_EQ(registry.Refusals().size(), 1u);
    EXPECT_NE(registry.Refusals()[0].find(GetParam().reason), std::string::npos) << registry.Refusals()[0];
}

using R = Records;
// The boundaries the cases trace: API 13000 and HOST_API_MIN_VERSION pass, while 12999 and
// HOST_API_VERSION + 1 fail. Ids 0 and -3 fail as not positive, and id 42 and the description
// library's id fail as taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleRegistration,
    ::
        testing::Values(RegistrationCase{"shader", [](R&, auto&, auto&, auto&, auto&, auto&) {}, nullptr},
                        RegistrationCase{"video_post",
                                         [](R&, auto&, auto& type, auto&, auto&, auto& size) {
                                             // A video post needs its own record size as well;
                                             // with only the type changed, the shader-sized record
                                             // would be refused.
                                             type = module::kPluginVideoPost;
                                             size = sizeof(HVideoPostPlugin);
                                         },
                                         nullptr},
                        RegistrationCase{"api_13000_is_enough",
                                         [](R&, auto& api, auto&, auto&, auto&, auto&) { api = 13000; }, nullptr},
                        RegistrationCase{"old_api", [](R&, auto& api, auto&, auto&, auto&, auto&) { api = 12999; },
                                         "API version"},
                        RegistrationCase{
                            "library_type",
                            [](R&, auto&, auto& type, auto&, auto&, auto&) { type = module::kPluginLibrary; },
                            "belong to the host"},
                        RegistrationCase{"unknown_type", [](R&, auto&, auto& type, auto&, auto&, auto&) { type = 5; },
                                         "type 5"},
                        RegistrationCase{"zero_id", [](R&, auto&, auto&, auto& id, auto&, auto&) { id = 0; },
                                         "not positive"},
                        RegistrationCase{"negative_id", [](R&, auto&, auto&, auto& id, auto&, auto&) { id = -3; },
                                         "not positive"},
                        RegistrationCase{"taken_id", [](R&, auto&, auto&, auto& id, auto&, auto&) { id = 42; },
                                         "taken"},
                        RegistrationCase{
                            "library_id",
                            [](R&, auto&, auto&, auto& id, auto&, auto&) { id = module::kDescriptionLibrary; },
                            "taken"},
                        RegistrationCase{"empty_name",
                                         [](R&, auto&, auto&, auto&, auto& label, auto&) { label.clear(); },
                                         "name is empty"},
                        RegistrationCase{
                            "record_too_small",
                            [](R&, auto&, auto&, auto&, auto&, auto& size) { size = sizeof(HShaderPlugin) - 8; },
                            "record size"},
                        RegistrationCase{
                            "video_post_record_as_shader",
                            [](R&, auto&, auto&, auto&, auto&, auto& size) { size = sizeof(HVideoPostPlugin); },
                            "record size"},
                        RegistrationCase{"no_allocator",
                                         [](R& r, auto&, auto&, auto&, auto&, auto&) { r.shader.allocator = nullptr; },
                                         "no allocator"},
                        RegistrationCase{"no_entries",
                                         [](R& r, auto&, auto&, auto&, auto&, auto&) { r.shader.entries = nullptr; },
                                         "no entry table"},
                        RegistrationCase{
                            "short_entries",
                            [](R& r, auto&, auto&, auto&, auto&,
                               auto&) { r.shader_entries.size = offsetof(HShaderEntries, output); },
                            "shorter than"},
                        RegistrationCase{
                            "short_node_entries",
                            [](R& r, auto&, auto&, auto&, auto&,
                               auto&) { r.shader_entries.node.size = offsetof(HNodeEntries, get_d_enabling); },
                            "node entry table"},
                        RegistrationCase{"short_video_post_entries",
                                         [](R& r, auto&, auto& type, auto&, auto&, auto& size) {
                                             type = module::kPluginVideoPost;
                                             size = sizeof(HVideoPostPlugin);
                                             // One pointer short of revision 13000's table size.
                                             // The lower bound on an entry table is the oldest
                                             // revision's size, not the current one.
                                             r.vp_entries.size = HVIDEOPOSTENTRIES_SIZE_13000 - sizeof(void*);
                                         },
                                         "shorter than"},
                        RegistrationCase{"entries_of_the_oldest_revision",
                                         [](R& r, auto& api, auto&, auto&, auto&, auto&) {
                                             // The oldest API with an entry table exactly as long
                                             // as revision 13000 made it is accepted, so later
                                             // slots beyond that size may be absent.
                                             api = HOST_API_MIN_VERSION;
                                             r.shader_entries.size = HSHADERENTRIES_SIZE_13000;
                                         },
                                         nullptr},
                        RegistrationCase{"newer_api",
                                         [](R&, auto& api, auto&, auto&, auto&, auto&) { api = HOST_API_VERSION + 1; },
                                         "outside the revisions"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty name is refused without a trace. All still holds only the host's library, and id 7 is
// then free for the same registration with a name.
TEST(ModuleRegistry, RefusedRegistrationLeavesNoTrace) {
    HandleRegistry handles;
    PluginRegistry registry(handles, &kLibrary);
    Records r;
    EXPECT_FALSE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginShader, 7, "", &r.shader,
                                       sizeof(r.shader), nullptr));
    EXPECT_EQ(registry.All().size(), 1u);  // the host's library only
    EXPECT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginShader, 7, "a", &r.shader,
                                      sizeof(r.shader), nullptr));
}

// All lists plug-ins in registration order after the description library, which the registry holds
// from its construction.
TEST(ModuleRegistry, KeepsOrderAndFindsByIdTypeAndName) {
    HandleRegistry handles;
    PluginRegistry registry(handles, &kLibrary);
    Records r;
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginShader, 10, "Same", &r.shader,
                                      sizeof(r.shader), nullptr));
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginVideoPost, 11, "Same", &r.vp,
                                      sizeof(r.vp), nullptr));
    auto all = registry.All();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->id, module::kDescriptionLibrary);
    EXPECT_EQ(all[1]->id, 10);
    EXPECT_EQ(all[2]->id, 11);
    EXPECT_TRUE(all[2]->hidden());
    // Find needs both id and type: 10 exists only as a shader.
    EXPECT_EQ(registry.Find(10, module::kPluginVideoPost), nullptr);
    // FindByName with a type picks the video post. Without a type, the first in order wins (id
    // 10), although both are named Same.
    EXPECT_EQ(registry.FindByName("Same", module::kPluginVideoPost)->id, 11);
    EXPECT_EQ(registry.FindByName("Same")->id, 10);
}

// RegisterDescription binds a description from a resource to an id before any plug-in with that id
// exists. The name must be one of the resource's descriptions, so Xother is refused.
TEST(ModuleRegistry, DescriptionBindsBeforeRegistration) {
    HandleRegistry handles;
    PluginRegistry registry(handles, &kLibrary);
    HResource res(handles);
    res.dir = "/p";
    auto d = std::make_shared<Description>();
    d->name = "Xvornshader";
    res.descriptions["Xvornshader"] = d;

    EXPECT_FALSE(registry.RegisterDescription(1028957, "Xother", res));
    EXPECT_TRUE(registry.RegisterDescription(1028957, "Xvornshader", res));

    Records r;
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginShader, 1028957, "V", &r.shader,
                                      sizeof(r.shader), nullptr));
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginVideoPost, 1028958, "V", &r.vp,
                                      sizeof(r.vp), nullptr));
    // The registry still reaches the description after both the resource's map and the local
    // shared_ptr drop it, so the binding does not depend on the resource living on.
    res.descriptions.clear();  // the module releases its resources; the binding stays
    d.reset();
    ASSERT_NE(registry.Find(1028957, module::kPluginShader)->description, nullptr);
    EXPECT_EQ(registry.Find(1028957, module::kPluginShader)->description->name, "Xvornshader");
    // The binding went to id 1028957 only, so the video post registered under 1028958 has no
    // description.
    EXPECT_EQ(registry.Find(1028958, module::kPluginVideoPost)->description, nullptr);
}

// The registry's constructor registers the description library as hidden, and LibraryTable returns
// the table given there. For a plug-in that is not a library, LibraryTable returns null.
TEST(ModuleRegistry, TheDescriptionLibraryIsTheHostsFromTheStart) {
    HandleRegistry handles;
    PluginRegistry registry(handles, &kLibrary);
    const HPlugin* lib = registry.Find(module::kDescriptionLibrary, module::kPluginLibrary);
    ASSERT_NE(lib, nullptr);
    EXPECT_TRUE(lib->hidden());
    EXPECT_EQ(registry.LibraryTable(*lib), &kLibrary);
    Records r;
    ASSERT_TRUE(table::RegisterPlugin(registry, HOST_API_VERSION, module::kPluginShader, 10, "s", &r.shader,
                                      sizeof(r.shader), nullptr));
    EXPECT_EQ(registry.LibraryTable(*registry.Find(10, module::kPluginShader)), nullptr) << "not a library";
}

}  // namespace
}  // namespace rh::module
