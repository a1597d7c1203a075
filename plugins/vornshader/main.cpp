// Start-up, messages and registration of the module's two plug-ins.
#include "c4d.h"
#include "vornShader.h"

#define IDS_VORNSHADER 10001

// Both plug-ins are listed plainly (the video post hidden), their stored data has kept one
// layout, and the video post is the only one of its kind in a render: no order to claim.
#define VORN_INFO_NONE 0
#define VORN_DISK_LEVEL 0
#define VORN_VIDEOPOST_PRIORITY 0

Bool RegisterVornShader() {
    String name = GeLoadString(IDS_VORNSHADER);
    if (!name.Content()) return true;  // resources missing: leave the plug-in out silently
    String description("Xvornshader");
    return RegisterShaderPlugin(ID_VORNSHADER, name, VORN_INFO_NONE, VornShaderData::Alloc, description,
                                VORN_DISK_LEVEL);
}

Bool RegisterVornVideoPost() {
    String name = GeLoadString(IDS_VORNSHADER);
    if (!name.Content()) return true;
    String description("");
    return RegisterVideoPostPlugin(ID_VORNVIDEOPOST, name, PLUGINFLAG_HIDE, VornVideoPost::Alloc, description,
                                   VORN_DISK_LEVEL, VORN_VIDEOPOST_PRIORITY);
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
