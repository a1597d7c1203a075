// A module that faults in a static constructor: it goes down while the library is being loaded,
// before the host has called anything. A trap, not a stray write, so that the sanitizer builds
// end on the same signal as the normal one.
#include "c4d_host.h"

namespace {

struct FaultWhenLoaded {
    FaultWhenLoaded() { __builtin_trap(); }
} fault_when_loaded;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t, void*, void*, void*) { return C4DPL_ERROR; }
