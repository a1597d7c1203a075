// The handle registry answers from a table that render threads read without a lock while
// other threads add and remove handles, growing it and clearing it of removed entries.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/handles.h"

namespace rh {
namespace {

struct Object : Tracked {
    Object(HandleRegistry& handles, Kind kind) : Tracked(handles, kind) {}
};

// Many objects made and destroyed in waves, so that the table grows, shrinks its marks of
// removed entries and reuses addresses; every answer is checked against what is alive.
TEST(HandleRegistry, AnswersStayExactThroughGrowthAndRemovals) {
    HandleRegistry handles;
    std::vector<std::unique_ptr<Object>> live;
    for (int wave = 0; wave < 40; ++wave) {
        const size_t target = (wave % 4 == 3) ? 3 : size_t(50 + 37 * (wave % 5));
        while (live.size() < target)
            live.push_back(std::make_unique<Object>(handles, live.size() % 2 ? Kind::String : Kind::Node));
        for (size_t i = 0; i < live.size(); ++i) {
            const Kind kind = live[i]->kind(), other = kind == Kind::Node ? Kind::String : Kind::Node;
            ASSERT_EQ(handles.Find(live[i].get(), kind), live[i].get()) << "wave " << wave;
            ASSERT_EQ(handles.Find(live[i].get(), other), nullptr);
        }
        // Drop every other one; what remains stays found, what went is gone.
        std::vector<const void*> gone;
        for (size_t i = live.size(); i-- > 0;)
            if (i % 2 == size_t(wave % 2)) {
                gone.push_back(live[i].get());
                live.erase(live.begin() + std::ptrdiff_t(i));
            }
        for (const void* g : gone) {
            EXPECT_EQ(handles.Find(g, Kind::Node), nullptr);
            EXPECT_EQ(handles.Find(g, Kind::String), nullptr);
        }
        size_t nodes = 0;
        for (const auto& o : live) nodes += o->kind() == Kind::Node;
        EXPECT_EQ(handles.LiveCount(Kind::Node), nodes);
    }
    long garbage[4] = {};
    EXPECT_EQ(handles.Find(garbage, Kind::Node), nullptr);
    EXPECT_EQ(handles.Find(nullptr, Kind::Node), nullptr);
}

// Threads checking the same handles while another thread churns through thousands of others:
// a live handle is never missed, whatever rebuild the readers run into.
TEST(HandleRegistry, ReadersNeverMissALiveHandleWhileOthersChurn) {
    HandleRegistry handles;
    Object camera(handles, Kind::Node), context(handles, Kind::VolumeData);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> misses{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {
                misses += handles.Find(&camera, Kind::Node) != &camera;
                misses += handles.Find(&context, Kind::VolumeData) != &context;
                misses += handles.Find(&camera, Kind::VolumeData) != nullptr;
            }
        });
    for (int round = 0; round < 300; ++round) {
        std::vector<std::unique_ptr<Object>> batch;
        for (int i = 0; i < 1 + round % 97; ++i) batch.push_back(std::make_unique<Object>(handles, Kind::String));
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(misses.load(), 0u);
    EXPECT_EQ(handles.LiveCount(Kind::String), 0u);
}

}  // namespace
}  // namespace rh
