// The module's own resources (strings and descriptions beside the module file).
#ifndef C4D_RESOURCE_H__
#define C4D_RESOURCE_H__

#include "c4d_string.h"

class GeResource {
public:
    GeResource() : handle_(nullptr), attempted_(false) {}
    // Calls nothing: the final end call frees the resources, and a module destroyed without
    // one (a process exiting) may no longer have a host to call.
    ~GeResource() {}

    // Loads the resources below the plug-in directory once; later calls answer the first outcome.
    Bool Init();
    void Free();
    HResource* Get() const { return handle_; }

private:
    HResource* handle_;
    Bool attempted_;
};

extern GeResource resource;

// String `id` of the module's resources; empty while none are loaded or when it is missing.
String GeLoadString(LONG id);
// The directory holding the module file; empty when no module path is stored.
Filename GeGetPluginPath();

#endif
