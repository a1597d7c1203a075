// The System family.
#include <chrono>
#include <thread>

#include "table/families.h"

namespace rh::table {

namespace {

// 0 (or less) gives up the rest of the time slice, as a plug-in waiting in turns expects.
void Sleep(int32_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        std::this_thread::yield();
}

const HSystemTable kTable = {
    .size = sizeof(HSystemTable),
    .sleep = Sleep,
};

}  // namespace

const HSystemTable* SystemTable() { return &kTable; }

}  // namespace rh::table
