// Every slot checks the handles it is handed: a garbage, stale, null or wrong-kind handle is
// reported under the slot's name, and the slot answers its neutral value instead of failing.
#include <gtest/gtest.h>

#include <functional>

#include "core/node.h"
#include "core/objects.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {
namespace {

// One parameterised case: the slot name its report must start with, and a call that passes the bad
// pointer to that slot. The registry is handed in so a case can build valid companion handles.
struct BadCall {
    const char* slot;
    std::function<void(const HostTable&, HandleRegistry& handles, void* bad)> call;
};

// Keeps test listings readable: a case is named by its slot.
void PrintTo(const BadCall& c, std::ostream* os) { *os << c.slot; }

// Handles that are not what the slot wants.
struct BadHandles {
    // Allocated and registered, then deleted at once, so stale holds an address the registry once
    // issued but no longer holds.
    explicit BadHandles(HandleRegistry& handles) : stale(new HString(handles, "gone")) { delete stale; }
    // Zeroed stack memory: an address the registry never issued.
    long on_stack[16] = {};
    HString* stale;
};

// Runs BadHandleIsReportedBySlotName once for each BadCall listed in INSTANTIATE_TEST_SUITE_P
// below.
class TableHandleChecks : public ::testing::TestWithParam<BadCall> {};

// Each case runs twice, once with the never-registered stack address and once with the freed
// handle. Each run must log at least one line that starts with the slot name followed by a colon.
TEST_P(TableHandleChecks, BadHandleIsReportedBySlotName) {
    Host host;
    const HostTable& table = *host.table();
    BadHandles bad(host.handles());
    for (void* handle : {static_cast<void*>(bad.on_stack), static_cast<void*>(bad.stale)}) {
        // Cleared for each handle, so lines[0] belongs to this call and not to the previous
        // handle.
        host.violations().Clear();
        GetParam().call(table, host.handles(), handle);
        const std::vector<std::string> lines = host.violations().Lines();
        ASSERT_GE(lines.size(), 1u) << GetParam().slot;
        EXPECT_EQ(lines[0].rfind(std::string(GetParam().slot) + ":", 0), 0u) << lines[0];
    }
}

// These helpers only retype the bad pointer to the parameter type each slot takes. Nothing is
// checked here, so the check under test is the slot's own.
HString* S(void* p) { return static_cast<HString*>(p); }
HFilename* F(void* p) { return static_cast<HFilename*>(p); }
HGeData* G(void* p) { return static_cast<HGeData*>(p); }
HContainer* C(void* p) { return static_cast<HContainer*>(p); }
HNode* N(void* p) { return static_cast<HNode*>(p); }

INSTANTIATE_TEST_SUITE_P(Slots, TableHandleChecks,
                         ::testing::Values(BadCall{"console.print", [](const HostTable& h, HandleRegistry&,
                                                                       void* b) { h.console->print(S(b)); }},
                                           BadCall{"string.free", [](const HostTable& h, HandleRegistry&,
                                                                     void* b) { h.string->free(S(b)); }},
                                           BadCall{"string.copy",
                                                   [](const HostTable& h, HandleRegistry& handles, void* b) {
                                                       // A valid destination, so the source is the only bad
                                                       // handle in the call.
                                                       HString ok(handles);
                                                       h.string->copy(&ok, S(b));
                                                   }},
                                           BadCall{"string.get_utf8",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // Preset to 5 so the check proves the slot writes a
                                                       // length of 0 alongside the empty string.
                                                       int32_t len = 5;
                                                       EXPECT_STREQ(h.string->get_utf8(S(b), &len), "");
                                                       EXPECT_EQ(len, 0);
                                                   }},
                                           BadCall{"string.set_utf8",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       h.string->set_utf8(S(b), "x", 1);
                                                   }},
                                           BadCall{"filename.get_directory",
                                                   [](const HostTable& h, HandleRegistry& handles, void* b) {
                                                       // A valid output filename, so only the input handle
                                                       // is wrong.
                                                       HFilename ok(handles, "/a/b");
                                                       h.filename->get_directory(F(b), &ok);
                                                   }},
                                           BadCall{"filename.is_empty",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // The neutral answer for a bad filename is "empty".
                                                       EXPECT_TRUE(h.filename->is_empty(F(b)));
                                                   }},
                                           BadCall{"gedata.get_real",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // A bad GeData reads as 0.0.
                                                       EXPECT_EQ(h.gedata->get_real(G(b)), 0.0);
                                                   }},
                                           BadCall{"gedata.set_long", [](const HostTable& h, HandleRegistry&,
                                                                         void* b) { h.gedata->set_long(G(b), 1); }},
                                           BadCall{"container.get_real",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // A bad container answers the caller's default, 2.5
                                                       // here, not zero.
                                                       EXPECT_EQ(h.container->get_real(C(b), 1, 2.5), 2.5);
                                                   }},
                                           BadCall{"container.get_bool",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // As with get_real, the caller's default of 1 comes
                                                       // back.
                                                       EXPECT_EQ(h.container->get_bool(C(b), 1, 1), 1);
                                                   }},
                                           BadCall{"container.set_real",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       h.container->set_real(C(b), 1, 1.0);
                                                   }},
                                           BadCall{"container.free", [](const HostTable& h, HandleRegistry&,
                                                                        void* b) { h.container->free(C(b)); }},
                                           BadCall{"node.get_data_instance",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // A bad node has no data instance: null.
                                                       EXPECT_EQ(h.node->get_data_instance(N(b)), nullptr);
                                                   }},
                                           BadCall{"node.get_node_data",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // Index 0 is the index that answers the module's
                                                       // instance for a valid node (see the lifecycle
                                                       // tests), so the null here comes from the bad
                                                       // handle.
                                                       EXPECT_EQ(h.node->get_node_data(N(b), 0), nullptr);
                                                   }},
                                           BadCall{"node.free", [](
                                                                    const HostTable& h, HandleRegistry&,
                                                                    void* b) { h.node->free(N(b)); }},
                                           BadCall{"node.get_type",
                                                   [](
                                                       const HostTable& h, HandleRegistry&,
                                                       void* b) { EXPECT_EQ(h.node->get_type(N(b)), 0); }},
                                           BadCall{
                                               "resources.load_string",
                                               [](const HostTable& h, HandleRegistry& handles, void* b) {
                                                   // Preset to "old" so the check shows a bad resource
                                                   // also empties the output string, not just returns
                                                   // false.
                                                   HString out(handles, "old");
                                                   EXPECT_FALSE(h.resources->load_string(static_cast<HResource*>(b),
                                                                                         10001, &out));
                                                   EXPECT_EQ(out.text, "");
                                               }},
                                           BadCall{"plugins.library_table",
                                                   [](const HostTable& h, HandleRegistry&, void* b) {
                                                       // A bad plug-in handle has no library table: null.
                                                       EXPECT_EQ(h.plugins->library_table(static_cast<HPlugin*>(b)),
                                                                 nullptr);
                                                   }}),
                         [](const auto& info) {
                             // gtest test names allow only letters, digits and underscores, so
                             // dots become underscores; for example "string.get_utf8" becomes
                             // "string_get_utf8".
                             std::string name = info.param.slot;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// Seven reports are expected, one from each of: the wrong-kind print, the null print, set_vector
// with a null vector, get_time with null outputs, set_time with a zero denominator, get_parameter
// with null arguments, and get_parameter at depth 4.
TEST(TableHandles, WrongKindAndNullAreReported) {
    Host host;
    const HostTable& table = *host.table();
    HFilename not_a_string(host.handles(), "/x");
    // A live, registered handle, but a filename where print takes a string, so it is reported as
    // the wrong kind.
    table.console->print(reinterpret_cast<HString*>(&not_a_string));
    table.console->print(nullptr);
    HContainer bc(host.handles());
    table.container->set_vector(&bc, 1, nullptr);
    table.container->get_time(&bc, 1, nullptr, nullptr);
    HTime zero_den{1, 0};
    table.container->set_time(&bc, 1, &zero_den);  // a zero denominator never enters the host
    // The refused time never reached the container, so id 1 stays unset.
    EXPECT_FALSE(bc.data.Has(1));
    HNode node(host.handles(), NodeKind::Object, 5100);
    table.node->get_parameter(&node, nullptr, nullptr, 0);
    HDescID deep{};
    // Depth 4 is refused: get_parameter answers false and reports it.
    deep.depth = 4;
    HGeData out(host.handles());
    EXPECT_FALSE(table.node->get_parameter(&node, &deep, &out, 0));
    EXPECT_EQ(host.violations().Count(), 7u);
}

// node.free deletes only an unowned document; owned or object nodes are refused and reported, and
// null is ignored silently.
TEST(TableHandles, NodeFreeTakesOnlyWhatNobodyOwns) {
    Host host;
    const HostTable& table = *host.table();

    // A document with no owner is the case free accepts: it is deleted, and its handle leaves the
    // registry.
    auto* doc = new HNode(host.handles(), NodeKind::Document, 0);
    table.node->free(doc);  // a free-standing document: deleted
    EXPECT_EQ(host.violations().Count(), 0u);
    EXPECT_EQ(host.handles().Find(doc, Kind::Node), nullptr);

    HNode object(host.handles(), NodeKind::Object, 5100);  // belongs to a document, owner recorded or not
    table.node->free(&object);
    HNode owner(host.handles(), NodeKind::Document, 0);
    HNode owned_doc(host.handles(), NodeKind::Document, 0);
    owned_doc.owner = &owner;
    // A document that has an owner is refused as well; with the object, that makes two reports.
    table.node->free(&owned_doc);
    EXPECT_EQ(host.violations().Count(), 2u);
    // The refused object is still registered, so it was not deleted.
    EXPECT_NE(host.handles().Find(&object, Kind::Node), nullptr);
    // A null node is ignored without a report, so the count stays at 2.
    table.node->free(nullptr);
    EXPECT_EQ(host.violations().Count(), 2u);
}

}  // namespace
}  // namespace rh::table
