// The shader node outside of renders: defaults, enabling, render information, messages.
#include <gtest/gtest.h>

#include "core/handles.h"
#include "support/host_session.h"
#include "table/families.h"

namespace rh::test {
namespace {

// The id passed with module::kPluginShader to create each node in this file.
constexpr int32_t kShader = 1028957;

// A one-level DescId naming parameter `id`, the form that GetDEnabling and SetParameter take here.
DescId Id(int32_t id) { return DescId{1, {{id, 0, 0}}}; }

// A host value as the host's table reads it: its type and what it holds.
std::string Described(const HGeDataTable* values, const HGeData* value) {
    // Zero-initialised before get_time, so the described text starts from a fixed time whatever
    // type the value holds.
    HTime time{};
    values->get_time(value, &time);
    // Type, real and time go into one string, so comparing the text before and after a call
    // catches a change to any of the three.
    return std::to_string(values->get_type(value)) + " " + std::to_string(values->get_real(value)) + " " +
           std::to_string(time.num) + "/" + std::to_string(time.den);
}

// A fresh node holds exactly the values its init sets: reals 100 at 1002 and 1003, and true at
// 1004. The size check of 3 proves nothing else was stored.
TEST(ShaderNode, NewNodeHoldsTheInitValuesOnly) {
    HostSession s;
    auto node = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(node);
    const Container& bc = node->data.data;
    // Find comes first so that a missing 1002 yields 0 instead of dereferencing null; this checks
    // the value is stored as a real, not merely readable as one.
    EXPECT_EQ(bc.Find(1002) ? ValueType(*bc.Find(1002)) : 0, kValueReal);
    EXPECT_EQ(bc.GetReal(1002), 100.0);
    EXPECT_EQ(bc.GetReal(1003), 100.0);
    EXPECT_TRUE(bc.GetBool(1004));
    EXPECT_FALSE(bc.Has(1000));
    EXPECT_FALSE(bc.Has(1001));
    EXPECT_FALSE(bc.Has(1005));
    EXPECT_EQ(bc.values().size(), 3u);
}

TEST(ShaderNode, FixedTimeIsEnabledOnlyWhileFollowingIsOff) {
    HostSession s;
    auto node = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(node);
    const HGeDataTable* values = table::GeDataTable();
    enum Follow { On, Off, Absent };
    // The value the host asks about: none, or one of its own, lent for the call. The node's
    // container decides, never the lent value, even one that reads as the opposite switch.
    enum Lent { Nothing, Time, LongOne, LongZero, Real };
    struct Case {
        Follow follow;
        int32_t param;
        Lent lent;
        bool enabled;
    };
    // Only parameter 1005 with following switched On is disabled. For example, {Off, 1005} and
    // {Absent, 1005} give true, while {On, 1005, LongZero} stays false even though the lent value
    // reads as off.
    for (Case c : {Case{On, 1005, Nothing, false}, Case{Off, 1005, Nothing, true}, Case{Absent, 1005, Nothing, true},
                   Case{On, 1000, Nothing, true}, Case{On, 1002, Nothing, true}, Case{On, 1004, Nothing, true},
                   Case{On, 0, Nothing, true}, Case{Off, 1003, Nothing, true}, Case{On, 1005, Time, false},
                   Case{Off, 1005, Time, true}, Case{Absent, 1005, Time, true}, Case{On, 1005, LongZero, false},
                   Case{Off, 1005, LongOne, true}, Case{On, 1004, LongOne, true}, Case{Off, 1004, LongZero, true},
                   Case{On, 1002, Real, true}}) {
        SCOPED_TRACE("param " + std::to_string(c.param) + " follow " + std::to_string(c.follow) + " lent " +
                     std::to_string(c.lent));
        // The same node serves every case, so 1004 is rewritten each time; Absent removes it to
        // exercise the node's default.
        Container& bc = node->data.data;
        if (c.follow == Absent)
            bc.Remove(1004);
        else
            bc.SetBool(1004, c.follow == On);
        // A per-case snapshot, so each case is charged only with the violations it causes.
        const size_t violations = s.Violations();
        HGeData* value = nullptr;
        if (c.lent != Nothing) {
            value = values->alloc();
            ASSERT_NE(value, nullptr);
            const HTime time{7, 30};
            if (c.lent == Time) values->set_time(value, &time);
            if (c.lent == LongOne || c.lent == LongZero) values->set_long(value, c.lent == LongOne);
            if (c.lent == Real) values->set_real(value, 42.5);
        }
        const std::string before = value ? Described(values, value) : "";
        EXPECT_EQ(node->GetDEnabling(Id(c.param), value, 0), c.enabled);
        if (value) {
            // Lent, not given: still the host's, unchanged, and freed by the host alone.
            ASSERT_NE(s.handles().Find(value, Kind::GeData), nullptr) << "the module freed a value it was lent";
            EXPECT_EQ(Described(values, value), before);
            values->free(value);
        }
        // No host-contract violation may arise from any case, whether or not a value was lent.
        EXPECT_EQ(s.Violations(), violations);
    }
    // A DescID without levels reads as no parameter in particular.
    EXPECT_TRUE(node->GetDEnabling(DescId{}, nullptr, 0));
    // Resetting the node first means the unload's leak count covers the whole session with no node
    // still alive.
    node.reset();
    EXPECT_EQ(s.EndAndUnload(), 0u) << s.memory().LeakReport();
}

// Node b differs in frame width and in following, yet both nodes must report the same render flags
// and accept message ids 123456 and 0.
TEST(ShaderNode, RenderInfoAndMessagesDoNotDependOnParameters) {
    HostSession s;
    auto a = s.CreateNode(kShader, module::kPluginShader);
    auto b = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(a && b);
    b->data.data.SetReal(1002, 3.0);
    b->data.data.SetBool(1004, false);
    for (auto* n : {a.get(), b.get()}) {
        EXPECT_EQ(n->GetRenderInfo(), SHADERINFO_BUMP_SUPPORT | SHADERINFO_ALPHA_SUPPORT);
        EXPECT_TRUE(n->Message(123456, nullptr));
        EXPECT_TRUE(n->Message(0, nullptr));
    }
}

// Zero and negative widths pass through SetParameter, and the stored width must still be positive
// afterwards.
TEST(ShaderNode, FrameSizeIsBoundedAwayFromZero) {
    HostSession s;
    auto node = s.CreateNode(kShader, module::kPluginShader);
    ASSERT_TRUE(node);
    for (double bad : {0.0, -5.0}) {
        node->SetParameter(Id(1002), Value(bad));
        EXPECT_GT(node->data.data.GetReal(1002), 0.0) << bad;
    }
}

TEST(ShaderNode, DestroyingAnUnpreparedNodeLeavesNothing) {
    HostSession s;
    // Only blocks allocated after this serial are counted, so allocations made by the session
    // itself are excluded.
    const uint64_t mark = s.memory().LastSerial();
    {
        auto node = s.CreateNode(kShader, module::kPluginShader);
        auto vp = s.CreateNode(1028958, module::kPluginVideoPost);
        ASSERT_TRUE(node && vp);
        // One live block per created node, the shader and the video post.
        EXPECT_EQ(s.memory().LiveBlocks(mark).size(), 2u);
    }
    EXPECT_TRUE(s.memory().LiveBlocks(mark).empty()) << s.memory().LeakReport(mark);
}

TEST(ShaderNode, AllocatorFailureGivesNoNode) {
    HostSession s;
    for (int32_t id : {1028957, 1028958}) {
        // The failure is re-armed before each creation, so both node kinds meet a failing
        // allocation and must return no node.
        s.memory().FailNth(1);
        EXPECT_EQ(s.CreateNode(id, id == 1028957 ? module::kPluginShader : module::kPluginVideoPost), nullptr) << id;
    }
    // The failed creations must leave nothing behind for the unload to report.
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
