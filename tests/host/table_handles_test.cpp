// Every slot checks the handles it is handed: a garbage, stale, null or wrong-kind handle is
// reported under the slot's name, and the slot answers its neutral value instead of failing.
#include <gtest/gtest.h>

#include <functional>

#include "core/node.h"
#include "core/objects.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {
namespace {

struct BadCall {
    const char* slot;
    std::function<void(const HostTable&, void* bad)> call;
};

// Keeps test listings readable: a case is named by its slot.
void PrintTo(const BadCall& c, std::ostream* os) { *os << c.slot; }

// Handles that are not what the slot wants.
struct BadHandles {
    BadHandles() { delete stale; }
    long on_stack[16] = {};
    HString* stale = new HString("gone");
    HFilename wrong_kind;  // handed where a string, container or GeData is wanted
};

class TableHandleChecks : public ::testing::TestWithParam<BadCall> {};

TEST_P(TableHandleChecks, BadHandleIsReportedBySlotName) {
    const HostTable& host = *MakeHostTable();
    BadHandles bad;
    for (void* handle : {static_cast<void*>(bad.on_stack), static_cast<void*>(bad.stale)}) {
        ClearViolations();
        GetParam().call(host, handle);
        ASSERT_GE(ViolationCount(), 1u) << GetParam().slot;
        EXPECT_EQ(Violations()[0].rfind(std::string(GetParam().slot) + ":", 0), 0u) << Violations()[0];
    }
    ClearViolations();
}

HString* S(void* p) { return static_cast<HString*>(p); }
HFilename* F(void* p) { return static_cast<HFilename*>(p); }
HGeData* G(void* p) { return static_cast<HGeData*>(p); }
HContainer* C(void* p) { return static_cast<HContainer*>(p); }
HNode* N(void* p) { return static_cast<HNode*>(p); }

INSTANTIATE_TEST_SUITE_P(
    Slots, TableHandleChecks,
    ::testing::Values(
        BadCall{"console.print", [](const HostTable& h, void* b) { h.console->print(S(b)); }},
        BadCall{"string.free", [](const HostTable& h, void* b) { h.string->free(S(b)); }},
        BadCall{"string.copy",
                [](const HostTable& h, void* b) {
                    HString ok;
                    h.string->copy(&ok, S(b));
                }},
        BadCall{"string.get_utf8",
                [](const HostTable& h, void* b) {
                    int32_t len = 5;
                    EXPECT_STREQ(h.string->get_utf8(S(b), &len), "");
                    EXPECT_EQ(len, 0);
                }},
        BadCall{"string.set_utf8", [](const HostTable& h, void* b) { h.string->set_utf8(S(b), "x", 1); }},
        BadCall{"filename.get_directory",
                [](const HostTable& h, void* b) {
                    HFilename ok("/a/b");
                    h.filename->get_directory(F(b), &ok);
                }},
        BadCall{"filename.is_empty", [](const HostTable& h, void* b) { EXPECT_TRUE(h.filename->is_empty(F(b))); }},
        BadCall{"gedata.get_real", [](const HostTable& h, void* b) { EXPECT_EQ(h.gedata->get_real(G(b)), 0.0); }},
        BadCall{"gedata.set_long", [](const HostTable& h, void* b) { h.gedata->set_long(G(b), 1); }},
        BadCall{"container.get_real",
                [](const HostTable& h, void* b) { EXPECT_EQ(h.container->get_real(C(b), 1, 2.5), 2.5); }},
        BadCall{"container.get_bool",
                [](const HostTable& h, void* b) { EXPECT_EQ(h.container->get_bool(C(b), 1, 1), 1); }},
        BadCall{"container.set_real", [](const HostTable& h, void* b) { h.container->set_real(C(b), 1, 1.0); }},
        BadCall{"container.free", [](const HostTable& h, void* b) { h.container->free(C(b)); }},
        BadCall{"node.get_data_instance",
                [](const HostTable& h, void* b) { EXPECT_EQ(h.node->get_data_instance(N(b)), nullptr); }},
        BadCall{"node.get_node_data",
                [](const HostTable& h, void* b) { EXPECT_EQ(h.node->get_node_data(N(b), 0), nullptr); }},
        BadCall{"node.free", [](const HostTable& h, void* b) { h.node->free(N(b)); }},
        BadCall{"node.get_type", [](const HostTable& h, void* b) { EXPECT_EQ(h.node->get_type(N(b)), 0); }},
        BadCall{"resources.load_string",
                [](const HostTable& h, void* b) {
                    HString out("old");
                    EXPECT_FALSE(h.resources->load_string(static_cast<HResource*>(b), 10001, &out));
                    EXPECT_EQ(out.text, "");
                }},
        BadCall{"plugins.library_table",
                [](const HostTable& h, void* b) {
                    EXPECT_EQ(h.plugins->library_table(static_cast<HPlugin*>(b)), nullptr);
                }}),
    [](const auto& info) {
        std::string name = info.param.slot;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(TableHandles, WrongKindAndNullAreReported) {
    const HostTable& host = *MakeHostTable();
    ClearViolations();
    HFilename not_a_string("/x");
    host.console->print(reinterpret_cast<HString*>(&not_a_string));
    host.console->print(nullptr);
    HContainer bc;
    host.container->set_vector(&bc, 1, nullptr);
    host.container->get_time(&bc, 1, nullptr, nullptr);
    HTime zero_den{1, 0};
    host.container->set_time(&bc, 1, &zero_den);  // a zero denominator never enters the host
    EXPECT_FALSE(bc.data.Has(1));
    HNode node(NodeKind::Object, 5100);
    host.node->get_parameter(&node, nullptr, nullptr, 0);
    HDescID deep{};
    deep.depth = 4;
    HGeData out;
    EXPECT_FALSE(host.node->get_parameter(&node, &deep, &out, 0));
    EXPECT_EQ(ViolationCount(), 7u);
    ClearViolations();
}

TEST(TableHandles, NodeFreeTakesOnlyWhatNobodyOwns) {
    const HostTable& host = *MakeHostTable();
    ClearViolations();

    auto* doc = new HNode(NodeKind::Document, 0);
    host.node->free(doc);  // a free-standing document: deleted
    EXPECT_EQ(ViolationCount(), 0u);
    EXPECT_EQ(Handles().Find(doc, Kind::Node), nullptr);

    HNode object(NodeKind::Object, 5100);  // belongs to a document, owner recorded or not
    host.node->free(&object);
    HNode owner(NodeKind::Document, 0);
    HNode owned_doc(NodeKind::Document, 0);
    owned_doc.owner = &owner;
    host.node->free(&owned_doc);
    EXPECT_EQ(ViolationCount(), 2u);
    EXPECT_NE(Handles().Find(&object, Kind::Node), nullptr);
    host.node->free(nullptr);
    EXPECT_EQ(ViolationCount(), 2u);
    ClearViolations();
}

}  // namespace
}  // namespace rh::table
