// The Console family.
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

void Print(const HString* line) {
    // A dead or non-string line is reported by Checked and prints nothing.
    if (const HString* s = Checked(line, Kind::String, "console.print")) CurrentHost().console().Print(s->text);
}

const HConsoleTable kTable = {
    .size = sizeof(HConsoleTable),
    .print = Print,
};

}  // namespace

// The address of a constant static table, valid for the whole program.
const HConsoleTable* ConsoleTable() { return &kTable; }

}  // namespace rh::table
