#include "module/registry.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

void* Alloc(size_t size, int32_t line, const char* file) {
    return module::Registry().memory().Allocate(size, file, line);
}

void Free(void* block) {
    if (!block) return;
    if (!module::Registry().memory().Free(block)) ReportViolation("memory.free", "not a live block of memory.alloc");
}

const HMemoryTable kTable = {sizeof(HMemoryTable), Alloc, Free};

}  // namespace

const HMemoryTable* MemoryTable() { return &kTable; }

}  // namespace rh::table
