/*
 * Routes the host's calls into the module's entry point: init stores the host table and module
 * path, start and message reach the plug-in's hooks, and end tears down. A counter lets only the
 * first init and the matching last end do work.
 */
#include "c4d_pmain.h"

#include "c4d_memory.h"
#include "c4d_resource.h"

namespace {

LONG init_count = 0;
Filename* module_path = nullptr;

LONG InitSys(void* p1, void* p3) {
    if (++init_count != 1) return 1;
    t_C4DOS = static_cast<const HostTable*>(p1);
    if (!t_C4DOS || t_C4DOS->api_version < API_VERSION || !p3) return C4DPL_ERROR_VERSION;
    module_path = NewObj(Filename);
    if (module_path) module_path->CopyFrom(static_cast<const HFilename*>(p3));
    return 1;
}

LONG End() {
    if (--init_count != 0) return 1;
    PluginEnd();
    resource.Free();
    DeleteMem(module_path);
    return 1;
}

}  // namespace

Filename* GetModulePath() { return module_path; }

int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3) {
    switch (action) {
        case C4DPL_INIT_SYS: return InitSys(p1, p3);
        case C4DPL_START: return PluginStart() ? 1 : 0;
        case C4DPL_END: return End();
        case C4DPL_VERSION: return C4DPL_INIT_VERSION;
        // The message id travels inside the pointer argument and is narrowed to 32 bits.
        case C4DPL_MESSAGE: return PluginMessage(LONG(uint32_t(reinterpret_cast<uintptr_t>(p1))), p2) ? 1 : C4DPL_ERROR;
        default: return C4DPL_ERROR;
    }
}
