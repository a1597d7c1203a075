// The Memory family: the host allocator, which tags every block with the caller's file and line.
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

void* Alloc(size_t size, int32_t line, const char* file) { return CurrentHost().memory().Allocate(size, file, line); }

void Free(void* block) {
    if (!block) return;
    if (!CurrentHost().memory().Free(block)) ReportViolation("memory.free", "not a live block of memory.alloc");
}

const HMemoryTable kTable = {
    .size = sizeof(HMemoryTable),
    .alloc = Alloc,
    .free = Free,
};

}  // namespace

const HMemoryTable* MemoryTable() { return &kTable; }

}  // namespace rh::table
