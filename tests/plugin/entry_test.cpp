// c4d_main as the host drives it: actions, init and end counting, tear-down.
#include <gtest/gtest.h>

#include <atomic>

#include "support/host_session.h"
#include "table/families.h"

namespace rh::test {
namespace {

SessionOptions Unstarted() {
    SessionOptions o;
    o.start = false;
    return o;
}

// A table with service tables of its own, whose slots count their calls before they go on to
// the host's: a module that kept it instead of the table of its first init would be seen.
std::atomic<int> foreign_calls{0};
const HostTable& OwnSlots() {
    static const HostTable own = table::MakeHostTable();
    return own;
}
void* ForeignAlloc(size_t size, int32_t line, const char* file) {
    ++foreign_calls;
    return OwnSlots().memory->alloc(size, line, file);
}
void ForeignFree(void* block) {
    ++foreign_calls;
    OwnSlots().memory->free(block);
}
HResource* ForeignLoad(const HFilename* dir) {
    ++foreign_calls;
    return OwnSlots().resources->load(dir);
}
void ForeignRelease(HResource* res) {
    ++foreign_calls;
    OwnSlots().resources->release(res);
}
void ForeignFilenameFree(HFilename* f) {
    ++foreign_calls;
    OwnSlots().filename->free(f);
}

HostTable* ForeignTable(Host& host, int32_t api_version) {
    host.DecorateTables([api_version](Host::TableEdit& edit) {
        edit.table.api_version = api_version;
        HMemoryTable& memory = edit.Copy(edit.table.memory);
        memory.alloc = ForeignAlloc;
        memory.free = ForeignFree;
        HResourceTable& resources = edit.Copy(edit.table.resources);
        resources.load = ForeignLoad;
        resources.release = ForeignRelease;
        edit.Copy(edit.table.filename).free = ForeignFilenameFree;
    });
    HostTable* foreign = host.table();
    host.DecorateTables(nullptr);
    return foreign;
}

TEST(ModuleEntry, InitChecksTheHostVersionAndThePathOnce) {
    struct Case {
        int32_t version;
        bool with_path;
        int32_t expected;
    };
    for (Case c : {Case{13000, true, 1}, Case{13001, true, 1}, Case{12999, true, -3}, Case{13000, false, -3},
                   Case{0, true, -3}}) {
        HostSession s(Unstarted());
        ASSERT_TRUE(s.loaded()) << s.load_error();
        HFilename path(s.handles(), s.module().path());
        EXPECT_EQ(s.Call(C4DPL_INIT_SYS, s.table().TableOfVersion(c.version), nullptr, c.with_path ? &path : nullptr),
                  c.expected)
            << "version " << c.version << " path " << c.with_path;
        // A second init only counts: no check, answer 1, even with a table the first would
        // refuse; and the module goes on with the table of the first.
        foreign_calls = 0;
        EXPECT_EQ(s.Call(C4DPL_INIT_SYS, ForeignTable(s.host(), 1), nullptr, nullptr), 1);
        s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1));
        EXPECT_EQ(s.Call(C4DPL_END), 1);
        EXPECT_EQ(s.Call(C4DPL_END), 1);
        EXPECT_EQ(foreign_calls.load(), 0) << "version " << c.version << ": the second init's table was used";
    }
}

TEST(ModuleEntry, AnswersEveryAction) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    EXPECT_EQ(s.Call(C4DPL_VERSION), 5);
    for (int32_t action : {0, 5, 7, 8, 100, -1, -3, INT32_MIN}) EXPECT_EQ(s.Call(action), -1) << action;
}

TEST(ModuleEntry, OnlyTheLastEndTearsDown) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.Plugins().size(), 2u);
    const size_t live = s.memory().LiveCount();
    ASSERT_GT(live, 0u);  // the module path at least

    HFilename path(s.handles(), s.module().path());
    EXPECT_EQ(s.Call(C4DPL_INIT_SYS, s.host().table(), nullptr, &path), 1);
    EXPECT_EQ(s.Call(C4DPL_END), 1);
    EXPECT_EQ(s.memory().LiveCount(), live) << "an end that leaves the count above 0 frees nothing";
    // The resources are still there: a string still loads through the registered plug-in's name.
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), 1);

    EXPECT_EQ(s.Call(C4DPL_END), 1);
    EXPECT_EQ(s.memory().LiveCount(), 0u) << s.memory().LeakReport();
    // Resources are freed by the final end and never asked for again.
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), -1);
}

TEST(ModuleEntry, TearDownFreesResourcesBeforeTheModulePath) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    std::vector<size_t> live_at_release;
    s.table().on_resource_release = [&] { live_at_release.push_back(s.memory().LiveCount()); };
    EXPECT_EQ(s.Call(C4DPL_END), 1);
    // The module path (the module's only block) is still there when the resources go.
    EXPECT_EQ(live_at_release, std::vector<size_t>{1});
    EXPECT_EQ(s.memory().LiveCount(), 0u);
}

TEST(ModuleEntry, MessagesPassTheirLow32Bits) {
    HostSession s(Unstarted());
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().Init(), 1);
    // Message 1 with garbage in the high bits of a 64-bit p1 still loads the resources.
    const uintptr_t id = sizeof(void*) == 8 ? uintptr_t(0x7fff00000001ull) : uintptr_t(1);
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(id)), 1);
}

TEST(ModuleEntry, MessagesZeroOneAndOthers) {
    HostSession s(Unstarted());
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().Init(), 1);
    const std::string dir = s.module().directory();

    // Message 0 answers true without touching its data: an unreadable pointer proves it.
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(0), reinterpret_cast<void*>(uintptr_t(0x10))), 1);
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(2)), -1);
    EXPECT_EQ(s.table().ResourceLoads(dir), 0);

    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), 1);
    EXPECT_EQ(s.table().ResourceLoads(dir), 1) << "the second load answers the first outcome";
}

TEST(ModuleEntry, FailedResourceLoadIsAnsweredTheSameWithoutAskingAgain) {
    SessionOptions o = Unstarted();
    o.arrange = [](HostSession& s) { s.table().no_resources = true; };
    HostSession s(o);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    ASSERT_EQ(s.module().Init(), 1);
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), -1);
    EXPECT_EQ(s.Call(C4DPL_MESSAGE, reinterpret_cast<void*>(1)), -1);
    EXPECT_EQ(s.table().ResourceLoads(s.module().directory()), 1);
}

TEST(ModuleEntry, NoModuleMemoryLeftAfterTheFinalEnd) {
    HostSession s;
    ASSERT_TRUE(s.loaded()) << s.load_error();
    {
        auto shader = s.CreateNode(1028957, PLUGINTYPE_SHADER);
        auto vp = s.CreateNode(1028958, PLUGINTYPE_VIDEOPOST);
        ASSERT_TRUE(shader && vp);
    }
    EXPECT_EQ(s.EndAndUnload(), 0u);
    EXPECT_EQ(s.Violations(), 0u);
}

TEST(ModuleEntry, ModulePathThatCannotBeAllocatedStillInitialises) {
    SessionOptions o = Unstarted();
    HostSession s(o);
    ASSERT_TRUE(s.loaded()) << s.load_error();
    s.memory().FailNth(1);  // the module path, the first thing the module allocates
    EXPECT_EQ(s.module().Init(), 1);
    // With no path the resources are asked for an empty directory and none are found, so
    // nothing registers and start still succeeds.
    EXPECT_EQ(s.module().SendMessage(C4DPL_INIT_RESOURCES), -1);
    EXPECT_EQ(s.module().Start(), 1);
    EXPECT_TRUE(s.Plugins().empty());
    EXPECT_EQ(s.EndAndUnload(), 0u);
}

}  // namespace
}  // namespace rh::test
