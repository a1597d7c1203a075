// The module's entry point and the hooks it hands the host's calls to.
#ifndef C4D_PMAIN_H__
#define C4D_PMAIN_H__

#include "c4d_string.h"

#if defined(_WIN32)
#define C4D_EXPORT extern "C" __declspec(dllexport)
#else
#define C4D_EXPORT extern "C" __attribute__((visibility("default")))
#endif

C4D_EXPORT int32_t c4d_main(int32_t action, void* p1, void* p2, void* p3);

// Written by the plug-in.
Bool PluginStart();
void PluginEnd();
Bool PluginMessage(LONG id, void* data);

// The module file's path, null before the first init call and after the final end call.
Filename* GetModulePath();

#endif
