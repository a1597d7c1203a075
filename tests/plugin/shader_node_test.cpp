// The shader node outside of renders: defaults, enabling, render information, messages.
#include <gtest/gtest.h>

#include "support/host_session.h"

namespace rh::test {
namespace {

constexpr int32_t kShader = 1028957;

HDescID Id(int32_t id) { return HDescID{1, {{id, 0, 0}}}; }

TEST(ShaderNode, NewNodeHoldsTheInitValuesOnly) {
    HostSession s;
    auto node = s.CreateNode(kShader, PLUGINTYPE_SHADER);
    ASSERT_TRUE(node);
    const Container& bc = node->data.data;
    EXPECT_EQ(bc.Find(1002) ? ValueType(*bc.Find(1002)) : 0, DA_REAL);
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
    auto node = s.CreateNode(kShader, PLUGINTYPE_SHADER);
    ASSERT_TRUE(node);
    enum Follow { On, Off, Absent };
    struct Case {
        Follow follow;
        int32_t param;
        bool enabled;
    };
    for (Case c : {Case{On, 1005, false}, Case{Off, 1005, true}, Case{Absent, 1005, true}, Case{On, 1000, true},
                   Case{On, 1002, true}, Case{On, 1004, true}, Case{On, 0, true}, Case{Off, 1003, true}}) {
        Container& bc = node->data.data;
        if (c.follow == Absent)
            bc.Remove(1004);
        else
            bc.SetBool(1004, c.follow == On);
        EXPECT_EQ(node->GetDEnabling(Id(c.param), nullptr, 0), c.enabled)
            << "param " << c.param << " follow " << c.follow;
    }
    // A DescID without levels reads as no parameter in particular.
    EXPECT_TRUE(node->GetDEnabling(HDescID{}, nullptr, 0));
}

TEST(ShaderNode, RenderInfoAndMessagesDoNotDependOnParameters) {
    HostSession s;
    auto a = s.CreateNode(kShader, PLUGINTYPE_SHADER);
    auto b = s.CreateNode(kShader, PLUGINTYPE_SHADER);
    ASSERT_TRUE(a && b);
    b->data.data.SetReal(1002, 3.0);
    b->data.data.SetBool(1004, false);
    for (auto* n : {a.get(), b.get()}) {
        EXPECT_EQ(n->GetRenderInfo(), SHADERINFO_BUMP_SUPPORT | SHADERINFO_ALPHA_SUPPORT);
        EXPECT_TRUE(n->Message(123456, nullptr));
        EXPECT_TRUE(n->Message(0, nullptr));
    }
}

TEST(ShaderNode, FrameSizeIsBoundedAwayFromZero) {
    HostSession s;
    auto node = s.CreateNode(kShader, PLUGINTYPE_SHADER);
    ASSERT_TRUE(node);
    for (double bad : {0.0, -5.0}) {
        node->SetParameter(Id(1002), Value(bad));
        EXPECT_GT(node->data.data.GetReal(1002), 0.0) << bad;
    }
}

TEST(ShaderNode, DestroyingAnUnpreparedNodeLeavesNothing) {
    HostSession s;
    const uint64_t mark = s.memory().LastSerial();
    {
        auto node = s.CreateNode(kShader, PLUGINTYPE_SHADER);
        auto vp = s.CreateNode(1028958, PLUGINTYPE_VIDEOPOST);
        ASSERT_TRUE(node && vp);
        EXPECT_EQ(s.memory().LiveBlocks(mark).size(), 2u);
    }
    EXPECT_TRUE(s.memory().LiveBlocks(mark).empty()) << s.memory().LeakReport(mark);
}

TEST(ShaderNode, AllocatorFailureGivesNoNode) {
    HostSession s;
    for (int32_t id : {1028957, 1028958}) {
        s.memory().FailNth(1);
        EXPECT_EQ(s.CreateNode(id, id == 1028957 ? PLUGINTYPE_SHADER : PLUGINTYPE_VIDEOPOST), nullptr) << id;
    }
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
