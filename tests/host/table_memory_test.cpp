// The Memory family: the host allocator behind the module's, and a bad free named by its slot.
#include <gtest/gtest.h>

#include "table/families.h"
#include "table/host.h"

namespace rh::table {
namespace {

TEST(TableMemory, ABadFreeIsReportedBySlotName) {
    Host host;
    const HMemoryTable* table = table::MemoryTable();
    ASSERT_NE(table, nullptr);
    table->free(nullptr);  // ignored
    EXPECT_EQ(host.violations().Count(), 0u);
    int on_stack = 0;
    table->free(&on_stack);
    ASSERT_EQ(host.violations().Count(), 1u);
    EXPECT_EQ(host.violations().Lines()[0].rfind("memory.free:", 0), 0u) << host.violations().Lines()[0];

    void* block = table->alloc(0, __LINE__, __FILE__);  // a size of 0 is legal
    ASSERT_NE(block, nullptr);
    table->free(block);
    table->free(block);
    EXPECT_EQ(host.violations().Count(), 2u);
}

}  // namespace
}  // namespace rh::table
