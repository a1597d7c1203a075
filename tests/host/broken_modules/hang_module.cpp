// A module whose c4d_main never answers the init call: it waits for a signal that does not
// come, without spinning a core.
#include <unistd.h>

#include "c4d_host.h"

extern "C" __attribute__((visibility("default"))) int32_t c4d_main(int32_t action, void*, void*, void*) {
    if (action == C4DPL_INIT_SYS)
        for (;;) pause();
    return C4DPL_ERROR;
}
