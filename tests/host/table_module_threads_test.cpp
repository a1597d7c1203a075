// The host side of a plug-in thread, through the Threads family as a module sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/thread.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::test {
namespace {

// Shared between the test and the thread body; the fields read across threads are atomics, because
// the body runs on another thread in the async tests.
struct Body {
    std::atomic<bool> release{false};
    std::atomic<bool> saw_running{false};
    std::atomic<bool> dbreak{false};
    std::atomic<int> runs{0};
    // Set after alloc and before start, so the body can query its own thread through the table.
    HThread* self = nullptr;
    const char* name = "VornShader Thread";
};

// Runs until released or broken (bounded, so a failing test cannot hang).
void Main(void* user) {
    auto* b = static_cast<Body*>(user);
    ++b->runs;
    b->saw_running = table::ThreadTable()->is_running(b->self) != 0;
    // Bounded at 3000 sleeps of 1 ms, so a body that is never released or broken still ends after
    // about three seconds.
    for (int i = 0; i < 3000 && !b->release; ++i) {
        if (b->self && table::ThreadTable()->test_break(b->self)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
// The plug-in's own break flag; test_break also reports true when it is set.
HBool DBreak(void* user) { return static_cast<Body*>(user)->dbreak.load() ? 1 : 0; }
const char* Name(void* user) { return static_cast<Body*>(user)->name; }

// size tells the host how much of the entry struct is valid.
const HThreadEntries kEntries{.size = sizeof(HThreadEntries), .main = Main, .test_dbreak = DBreak, .get_name = Name};

TEST(RenderThread, RunsReportsRunningAndEndsWithWait) {
    Host host;
    const HThreadTable* t = table::ThreadTable();
    Body body;
    // alloc only creates the thread; it is not running until start.
    HThread* thread = t->alloc(&kEntries, &body);
    ASSERT_NE(thread, nullptr);
    body.self = thread;
    EXPECT_FALSE(t->is_running(thread));
    ASSERT_TRUE(t->start(thread, core::kThreadAsync, core::kThreadPriorityNormal));
    EXPECT_TRUE(t->is_running(thread));
    // A thread that has already started cannot be started again.
    EXPECT_FALSE(t->start(thread, core::kThreadAsync, core::kThreadPriorityNormal)) << "never restarted";
    EXPECT_FALSE(t->test_break(thread));
    t->end(thread, 1);  // sets the break, which ends the body, and waits
    EXPECT_FALSE(t->is_running(thread));
    EXPECT_TRUE(t->test_break(thread));
    EXPECT_TRUE(body.saw_running);
    EXPECT_EQ(body.runs, 1);
    // The host records the name it got from the get_name entry.
    EXPECT_EQ(host.threads().Names(), std::vector<std::string>{"VornShader Thread"});
    t->free(thread);
}

TEST(RenderThread, PluginBreakAndSynchronousStart) {
    Host host;
    const HThreadTable* t = table::ThreadTable();
    Body body;
    body.release = true;  // the body returns at once
    HThread* thread = t->alloc(&kEntries, &body);
    body.self = thread;
    // A synchronous start runs the body inside the call, so the body has run once and the thread
    // is no longer running when start returns.
    ASSERT_TRUE(t->start(thread, core::kThreadSynchronous, THREADPRIORITY_BELOW));
    EXPECT_EQ(body.runs, 1);
    EXPECT_TRUE(body.saw_running);
    EXPECT_FALSE(t->is_running(thread));
    body.dbreak = true;
    // The thread has already ended; the plug-in's own flag alone makes test_break true.
    EXPECT_TRUE(t->test_break(thread));
    t->free(thread);
}

TEST(RenderThread, FreeingARunningThreadEndsIt) {
    Host host;
    const HThreadTable* t = table::ThreadTable();
    Body body;
    HThread* thread = t->alloc(&kEntries, &body);
    body.self = thread;
    ASSERT_TRUE(t->start(thread, core::kThreadAsync, core::kThreadPriorityNormal));
    // The body's loop lets free return within its bound instead of hanging.
    t->free(thread);  // ends with wait: returns only once the body has left
    EXPECT_EQ(body.runs, 1);
}

TEST(RenderThread, EntriesWithoutMainAreRefused) {
    Host host;
    const HThreadTable* t = table::ThreadTable();
    HThreadEntries no_main{.size = sizeof(HThreadEntries)};
    // A declared size smaller than the struct is refused even though main is set.
    HThreadEntries short_table{.size = sizeof(int32_t), .main = Main};
    EXPECT_EQ(t->alloc(&no_main, nullptr), nullptr);
    EXPECT_EQ(t->alloc(&short_table, nullptr), nullptr);
    EXPECT_EQ(t->alloc(nullptr, nullptr), nullptr);
}

TEST(RenderThread, OsNamesAreCutToFifteenBytesOnCharacterBoundaries) {
    struct Case {
        std::string name, os;
    };
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {"VornShader Thread", "VornShader Thre"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"fourteen bytes\xc3\xa9", "fourteen bytes"},  // a two-byte character across the cut
    };
    // For example, "VornShader Thread" (17 bytes) keeps its first 15 bytes, "VornShader Thre"; a
    // multi-byte character that crosses the cut is dropped whole.
    for (const auto& c : cases) EXPECT_EQ(core::OsThreadName(c.name), c.os) << c.name;
}

}  // namespace
}  // namespace rh::test
