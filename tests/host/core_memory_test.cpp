/*
 * Tests TrackedAllocator. Blocks come back zero-filled and aligned, and Free accepts only the
 * start of a live block. Each block carries a file:line tag, copied at allocation, that feeds the
 * allocation log and the leak reports. Fault injection fails chosen requests by count or by site,
 * huge requests fail, and concurrent use keeps the counts exact.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory.h"

namespace rh::core {
namespace {

TEST(CoreMemory, BlocksAreZeroFilledAndDistinct) {
    TrackedAllocator memory;
    std::vector<unsigned char*> blocks;
    for (size_t size : {0u, 1u, 7u, 64u, 4096u}) {
        // Dirty freed memory first so that a reused block would show through.
        void* dirty = memory.Allocate(size + 1, "dirty.cpp", 1);
        std::memset(dirty, 0xAB, size + 1);
        ASSERT_TRUE(memory.Free(dirty));
        auto* block = static_cast<unsigned char*>(memory.Allocate(size, "a.cpp", 10));
        ASSERT_NE(block, nullptr) << size;
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        blocks.push_back(block);
    }
    EXPECT_EQ(memory.LiveCount(), blocks.size());
    // The zero-byte block adds no bytes but still counts as live: 5 blocks and 0 + 1 + 7 + 64 +
    // 4096 = 4168 bytes.
    EXPECT_EQ(memory.LiveBytes(), 0u + 1 + 7 + 64 + 4096);
    for (auto* b : blocks) EXPECT_TRUE(memory.Free(b));
    EXPECT_EQ(memory.LiveCount(), 0u);
}

TEST(CoreMemory, FreeOfAnythingButALiveBlockIsRefusedUntouched) {
    TrackedAllocator memory;
    void* block = memory.Allocate(16, "a.cpp", 1);
    int on_stack = 0;
    EXPECT_FALSE(memory.Free(&on_stack));
    // A pointer into the middle of a live block is refused, and the block stays live until its own
    // start is freed.
    EXPECT_FALSE(memory.Free(static_cast<char*>(block) + 8));  // inside a block
    EXPECT_TRUE(memory.Free(block));
    EXPECT_FALSE(memory.Free(block));  // twice
    EXPECT_FALSE(memory.Free(nullptr));
}

TEST(CoreMemory, TagsLogAndLeakReport) {
    TrackedAllocator memory;
    void* a = memory.Allocate(10, "shader.cpp", 12);
    void* b = memory.Allocate(20, "shader.cpp", 12);
    // A null file is tagged "?:0", as the log check below expects.
    void* c = memory.Allocate(5, nullptr, 0);
    // The mark is taken before d, so LeakReport(mark) covers d alone.
    uint64_t mark = memory.LastSerial();
    void* d = memory.Allocate(3, "thread.cpp", 40);

    auto log = memory.AllocationLog();
    EXPECT_EQ(log["shader.cpp:12"], 2u);
    EXPECT_EQ(log["?:0"], 1u);
    EXPECT_EQ(memory.LiveBlocksTagged("shader.cpp").size(), 2u);

    memory.Free(a);
    std::string report = memory.LeakReport();
    // After a is freed, b, c and d remain: 20 + 5 + 3 = 28 bytes in 3 blocks.
    EXPECT_NE(report.find("3 blocks (28 bytes)"), std::string::npos) << report;
    EXPECT_NE(report.find("shader.cpp:12: 1 block, 20 bytes"), std::string::npos) << report;
    EXPECT_NE(report.find("?:0: 1 block, 5 bytes"), std::string::npos) << report;
    // Only what came after the mark.
    std::string later = memory.LeakReport(mark);
    EXPECT_NE(later.find("thread.cpp:40"), std::string::npos);
    EXPECT_EQ(later.find("shader.cpp"), std::string::npos);

    for (void* p : {b, c, d}) memory.Free(p);
    // With nothing live, the leak report is empty.
    EXPECT_EQ(memory.LeakReport(), "");
}

TEST(CoreMemory, TagOutlivesTheCallersString) {
    TrackedAllocator memory;
    std::string file = "module_source.cpp";
    void* block = memory.Allocate(1, file.c_str(), 3);
    // The tag must have been copied at allocation, since the caller's string now holds other text.
    file.assign("overwritten.cpp");  // as a module's literals vanish at unload
    ASSERT_EQ(memory.LiveBlocks().size(), 1u);
    EXPECT_EQ(memory.LiveBlocks()[0].Tag(), "module_source.cpp:3");
    memory.Free(block);
}

struct FaultCase {
    const char* name;
    std::function<void(TrackedAllocator&)> arrange;
    // The five requests are the sites listed in the test below, in that order.
    std::vector<bool> expected;  // served or not, for five requests: x.cpp:1, 2, 3, y.cpp:1, x.cpp:1
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CoreMemoryFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CoreMemoryFaults, FailTheRightRequests) {
    TrackedAllocator memory;
    // This request comes before any fault is set, so FailNth does not count it, and it stays live
    // as the 1 in LiveCount.
    memory.Allocate(1, "before.cpp", 1);  // counting starts when the fault is set
    GetParam().arrange(memory);
    const std::pair<const char*, int> sites[] = {{"x.cpp", 1}, {"x.cpp", 2}, {"x.cpp", 3}, {"y.cpp", 1}, {"x.cpp", 1}};
    std::vector<bool> served;
    for (auto [file, line] : sites) served.push_back(memory.Allocate(8, file, line) != nullptr);
    EXPECT_EQ(served, GetParam().expected);
    size_t failures = std::count(served.begin(), served.end(), false);
    EXPECT_EQ(memory.FailedCount(), failures);
    // Each served request stays live, so the expected count is 1 + 5 minus the failures.
    EXPECT_EQ(memory.LiveCount(), 1 + served.size() - failures);

    memory.ClearFaults();
    // After ClearFaults, even the site that failed before is served again.
    EXPECT_NE(memory.Allocate(8, "x.cpp", 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreMemoryFaults,
    ::testing::Values(
        FaultCase{"none", [](TrackedAllocator&) {}, {true, true, true, true, true}},
        FaultCase{"first", [](TrackedAllocator& m) { m.FailNth(1); }, {false, true, true, true, true}},
        FaultCase{"third", [](TrackedAllocator& m) { m.FailNth(3); }, {true, true, false, true, true}},
        FaultCase{
            "third_and_after", [](TrackedAllocator& m) { m.FailNth(3, true); }, {true, true, false, false, false}},
        FaultCase{"site", [](TrackedAllocator& m) { m.FailAt("x.cpp", 1); }, {false, true, true, true, false}},
        FaultCase{"all", [](TrackedAllocator& m) { m.FailAll(); }, {false, false, false, false, false}},
        FaultCase{"reset",
                  [](TrackedAllocator& m) {
                      m.FailAll();
                      // Reset after FailAll leaves no fault in force, so every request is served.
                      m.Reset();
                  },
                  {true, true, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreMemory, HugeRequestFailsInsteadOfWrapping) {
    TrackedAllocator memory;
    // Sizes this close to SIZE_MAX overflow as soon as anything is added to them, so both must
    // fail with no block left live.
    EXPECT_EQ(memory.Allocate(SIZE_MAX, "a.cpp", 1), nullptr);
    EXPECT_EQ(memory.Allocate(SIZE_MAX - 8, "a.cpp", 1), nullptr);
    EXPECT_EQ(memory.LiveCount(), 0u);
}

TEST(CoreMemory, ManyThreadsAllocateAndFreeAtOnce) {
    TrackedAllocator memory;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto* p = static_cast<int*>(memory.Allocate(sizeof(int) * 4, "t.cpp", t));
                // Other threads write t + 1 into blocks they then free, so a nonzero p[3] would
                // show a reused block that was not zeroed.
                if (!p || p[3] != 0) ++bad;
                if (p) p[3] = t + 1;
                if (!memory.Free(p)) ++bad;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(memory.LiveCount(), 0u);
    // Four threads of 2000 requests each give 8000 in all.
    EXPECT_EQ(memory.RequestCount(), 8000u);
}

}  // namespace
}  // namespace rh::core
