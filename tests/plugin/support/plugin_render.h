// Fixture of the tests that prepare the module's shader for a render: a session, shader nodes
// whose scene file is one of tests/fixtures/plugin, bounded calls of InitRender and FreeRender,
// and the host's contracts checked when each test ends.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "module/plugin_node.h"
#include "scene/scene.h"
#include "support/host_session.h"
#include "support/plugin_probe.h"
#include "support/plugin_scenes.h"

namespace rh::test {

// Long enough for any honest preparation on a loaded machine; only a hang runs into it.
constexpr std::chrono::milliseconds kCallLimit{10000};

class PluginRender : public ::testing::Test {
protected:
    void SetUp() override {
        session_.emplace();
        ASSERT_TRUE(session_->loaded()) << session_->load_error();
    }

    void TearDown() override {
        DestroyShaders();
        Host& host = session_->host();
        EXPECT_EQ(host.stats().Overlaps(), 0u);
        EXPECT_EQ(host.stats().UnmatchedInitRenders(), 0);
        EXPECT_EQ(host.violations().Count(), 0u) << Joined(host.violations().Lines());
        session_->memory().ClearFaults();
        EXPECT_EQ(session_->EndAndUnload(), 0u) << session_->memory().LeakReport();
        session_.reset();
    }

    HostSession& session() { return *session_; }
    Host& host() { return session_->host(); }
    WrappedTable& table() { return session_->table(); }

    // A shader node of the module whose SCENE_FILE is the fixture `scene`.
    module::PluginNode& NewShader(const std::string& scene) {
        auto node = session_->CreateNode(kVornShader, module::kPluginShader);
        EXPECT_TRUE(node);
        if (!node) std::abort();
        node->data.data.SetFilename(1000, FilePath{PluginFixture(scene)});
        shaders_.push_back(std::move(node));
        return *shaders_.back();
    }

    // InitRender at `time` as the host's set-up thread calls it; its result.
    int32_t Prepare(module::PluginNode& shader, Time time = Time{0.0, 1.0}) {
        module::InitRenderStruct irs{};
        irs.time = time;
        int32_t result = -1;
        prepared_.insert(&shader);
        ReturnsWithin(kCallLimit, [&] { result = shader.InitRender(irs); });
        return result;
    }

    void Release(module::PluginNode& shader) {
        ShaderProbe probe(shader);
        // A release that hangs is reported; clearing the marker again cannot hurt a sound one.
        EXPECT_TRUE(ReturnsWithin(
            kCallLimit, [&] { shader.FreeRender(); }, [&] { probe.ClearReadyContext(); }))
            << "FreeRender did not return";
        prepared_.erase(&shader);
    }

    // FreeRender where InitRender was called, then the nodes go.
    void DestroyShaders() {
        for (auto& node : shaders_)
            if (prepared_.count(node.get())) Release(*node);
        shaders_.clear();
    }

    // The colour of a sample at (u, v) taken outside the render's threads, as {r, g, b}.
    static std::array<double, 3> Sample(module::PluginNode& shader, double u = 0.5, double v = 0.5) {
        module::ChannelData cd{};
        cd.p = Vec3{u, v, 0.0};
        Vec3 c = shader.Output(cd);
        return {c.x, c.y, c.z};
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += l + "\n";
        return out;
    }

private:
    std::optional<HostSession> session_;
    std::vector<std::unique_ptr<module::PluginNode>> shaders_;
    std::set<const module::PluginNode*> prepared_;
};

}  // namespace rh::test
