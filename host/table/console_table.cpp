#include "module/registry.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

void Print(const HString* line) {
    if (const HString* s = Checked(line, Kind::String, "console.print")) module::Registry().console().Print(s->text);
}

const HConsoleTable kTable = {sizeof(HConsoleTable), Print};

}  // namespace

const HConsoleTable* ConsoleTable() { return &kTable; }

}  // namespace rh::table
