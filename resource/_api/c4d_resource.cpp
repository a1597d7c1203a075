/*
 * Keeps the module's one resource handle, loaded at most once from the plug-in directory, and
 * reads strings from it.
 */
#include "c4d_resource.h"

#include "c4d_pmain.h"

GeResource resource;

Bool GeResource::Init() {
    Filename dir = GeGetPluginPath();
    if (attempted_) return handle_ != nullptr;
    handle_ = C4DOS()->resources->load(dir.ToHost());
    attempted_ = true;
    return handle_ != nullptr;
}

void GeResource::Free() {
    // attempted_ stays set, so Init after Free keeps returning false.
    if (!handle_) return;
    C4DOS()->resources->release(handle_);
    handle_ = nullptr;
}

String GeLoadString(LONG id) {
    String s;
    if (resource.Get()) C4DOS()->resources->load_string(resource.Get(), id, s.ToHost());
    return s;
}

Filename GeGetPluginPath() {
    Filename* path = GetModulePath();
    return path ? path->GetDirectory() : Filename();
}
