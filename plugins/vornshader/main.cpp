// Start-up, messages and registration of the module's two plug-ins.
#include "c4d.h"
#include "vornShader.h"

#define IDS_VORNSHADER 10001

Bool RegisterVornShader() {
    String name = GeLoadString(IDS_VORNSHADER);
    if (!name.Content()) return true;  // resources missing: leave the plug-in out silently
    String description("Xvornshader");
    return RegisterShaderPlugin(ID_VORNSHADER, name, 0, VornShaderData::Alloc, description, 0);
}

Bool RegisterVornVideoPost() {
    String name = GeLoadString(IDS_VORNSHADER);
    if (!name.Content()) return true;
    String description("");
    return RegisterVideoPostPlugin(ID_VORNVIDEOPOST, name, PLUGINFLAG_HIDE, VornVideoPost::Alloc, description, 0, 0);
}

Bool PluginStart() {
    GePrint(String("--------------------"));
    GePrint(String("Tamsel Vorn Shader"));
    GePrint(String("Made by Tamsel Vorn: a live view into another scene"));
    GePrint(String("--------------------"));
    if (!RegisterVornShader()) return false;
    return RegisterVornVideoPost();
}

Bool PluginMessage(LONG id, void* data) {
    switch (id) {
        case C4DMSG_PRIORITY: return true;
        case C4DPL_INIT_RESOURCES: return resource.Init();
        default: return false;
    }
}

void PluginEnd() {}
