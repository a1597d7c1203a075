// The System family.
#include <chrono>
#include <thread>

#include "table/families.h"

namespace rh::table {

namespace {

void Sleep(int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const HSystemTable kTable = {
    .size = sizeof(HSystemTable),
    .sleep = Sleep,
};

}  // namespace

const HSystemTable* SystemTable() { return &kTable; }

}  // namespace rh::table
