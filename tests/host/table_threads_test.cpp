// The thread rules of the table: a slot that c4d_host.h tags for main threads, for threads that
// set a render up, or for main and module threads refuses any other thread, logging the slot's
// name as for a bad handle. Threads the host never made count as main threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/thread_role.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "scene/loader.h"
#include "support/host_session.h"
#include "table/families.h"

namespace rh::table {
namespace {

using core::ThreadRole;

struct SlotCase {
    const char* slot;
    std::function<void(const HostTable&)> call;  // a call that is fine on an allowed thread
    std::vector<ThreadRole> allowed;
};

const std::vector<SlotCase>& Cases() {
    static const std::vector<SlotCase> cases = {
        {"plugins.register_plugin",
         [](const HostTable& t) {
             t.plugins->register_plugin(HOST_API_VERSION, PLUGINTYPE_SHADER, 0, nullptr, nullptr, 0);
         },
         {ThreadRole::Main}},
        {"resources.release", [](const HostTable& t) { t.resources->release(nullptr); }, {ThreadRole::Main}},
        {"document.set_time",
         [](const HostTable& t) { t.document->set_time(nullptr, nullptr); },
         {ThreadRole::Main, ThreadRole::RenderSetup}},
        {"videopost.alloc",
         [](const HostTable& t) { t.videopost->alloc(990999); },
         {ThreadRole::Main, ThreadRole::RenderSetup}},
        {"node.free", [](const HostTable& t) { t.node->free(nullptr); }, {ThreadRole::Main, ThreadRole::RenderSetup}},
        {"render.render_document",
         [](const HostTable& t) { t.render->render_document(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr); },
         {ThreadRole::Main, ThreadRole::ModuleThread}},
    };
    return cases;
}

TEST(TableThreads, TaggedSlotsRefuseOtherThreadsBySlotName) {
    const ThreadRole roles[] = {ThreadRole::Main, ThreadRole::RenderSetup, ThreadRole::RenderController,
                                ThreadRole::RenderWorker, ThreadRole::ModuleThread};
    Host host;
    const HostTable& table = *host.table();
    for (const SlotCase& c : Cases()) {
        for (ThreadRole role : roles) {
            SCOPED_TRACE(std::string(c.slot) + " on " + core::ThreadRoleName(role));
            host.violations().Clear();
            {
                core::ThreadRoleScope scope(role);
                c.call(table);
            }
            const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), role) != c.allowed.end();
            // An allowed call may still be refused for its null handles, but never for its thread.
            bool thread_refused = false;
            for (const std::string& line : host.violations().Lines())
                if (line.rfind(std::string(c.slot) + ": called on ", 0) == 0) thread_refused = true;
            EXPECT_EQ(thread_refused, !allowed);
        }
    }
}

TEST(TableThreads, AModuleThatCallsASetUpSlotFromARenderWorkerIsCaught) {
    test::SessionOptions options;
    options.module = FIXTURE_MODULE;
    test::HostSession s(options);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().SendMessage(7778), 1);
    std::string error;
    auto doc = scene::LoadSceneText(s.handles(), R"({
      "render": {"width": 4, "height": 4, "threads": 2},
      "materials": [{"name": "m", "luminance": {"shader": {"plugin": 9990001}}}],
      "objects": [{"kind": "camera", "name": "Cam", "position": [0, 0, -1]},
                  {"kind": "plane", "name": "Quad", "material": "m"}],
      "view": {"scene_camera": "Cam"}})",
                                    "threads.scene.json", scene::LoadOptions::Registered(s.host().plugins()), &error);
    ASSERT_TRUE(doc) << error;
    HBitmap picture(s.handles());
    EXPECT_EQ(s.host().Render(render::InPlace(*doc, picture)), RENDERRESULT_OK);
    const std::vector<std::string> lines = s.host().violations().Lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line, "videopost.alloc: called on a render worker, not on a thread that sets a render up");
    doc.reset();
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::table
