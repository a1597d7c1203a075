// The plug-in data classes the host calls into, and their registration.
#ifndef C4D_NODEDATA_H__
#define C4D_NODEDATA_H__

#include "c4d_memory.h"
#include "c4d_render.h"

class BaseData {
public:
    virtual ~BaseData() {}
    // Instances live in host memory: the deleting destructor gives it back there.
    static void operator delete(void* p) { Release(p); }
};

class NodeData : public BaseData {
public:
    virtual Bool Init(GeListNode* node) { return true; }
    virtual Bool Message(GeListNode* node, LONG type, void* data) { return true; }
    virtual Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData* t_data, LONG flags,
                              const BaseContainer* itemdesc) {
        return true;
    }
    // A clone of the node is being made: copy what this instance keeps beyond the node's
    // parameters into `dest`, a new instance of the same class.
    virtual Bool CopyTo(NodeData* dest, GeListNode* snode, GeListNode* dnode) { return true; }
};

class ShaderData : public NodeData {
public:
    virtual LONG GetRenderInfo(BaseShader* sh) { return 0; }
    virtual LONG InitRender(BaseShader* sh, const InitRenderStruct& irs) { return INITRENDERRESULT_OK; }
    virtual void FreeRender(BaseShader* sh) {}
    virtual Vector Output(BaseShader* sh, ChannelData* cd) { return Vector(); }
};

class VideoPostData : public NodeData {
public:
    virtual LONG Execute(BaseVideoPost* node, VideoPostStruct* vps) { return RENDERRESULT_OK; }
    virtual void ExecuteLine(BaseVideoPost* node, void* pp) {}
    virtual void ExecutePixel(BaseVideoPost* node, void* pp, LONG x, LONG subx, LONG suby) {}
};

typedef NodeData* (*DataAllocator)(void);

Bool RegisterShaderPlugin(LONG id, const String& str, LONG info, DataAllocator g, const String& description,
                          LONG disklevel);
Bool RegisterVideoPostPlugin(LONG id, const String& str, LONG info, DataAllocator g, const String& description,
                             LONG disklevel, LONG priority);
// Binds a description of the module's resources to plug-in `id`, through the host's description library.
Bool RegisterDescription(LONG id, const String& str, HResource* res);

#endif
