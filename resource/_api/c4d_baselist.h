// Nodes the host owns: the module holds them by pointer and never constructs them itself.
// Each class is an opaque view of a host HNode; every method is one call through the table.
#ifndef C4D_BASELIST_H__
#define C4D_BASELIST_H__

#include "c4d_gedata.h"

// Presents host nodes as C++ classes by reinterpreting HNode pointers. H() and From() convert
// between the two without allocating, so a handle the host returns can be cast to the matching
// subclass, and each method forwards to the node, document or video-post service table.
// Construction is deleted, so these objects exist only as reinterpreted handles. The host keeps
// ownership, except for documents from LoadDocument and video posts from BaseVideoPost::Alloc. The
// caller releases those with Free, or, for a video post, hands it to RenderData::InsertVideoPost.
class NodeData;
class RenderData;
class BaseDraw;
class BaseObject;
class BaseThread;

class GeListNode {
public:
    // The this pointer is itself the host handle, so these classes must stay free of fields and
    // virtual functions for the cast to hold.
    HNode* H() { return reinterpret_cast<HNode*>(this); }
    const HNode* H() const { return reinterpret_cast<const HNode*>(this); }
    static GeListNode* From(HNode* h) { return reinterpret_cast<GeListNode*>(h); }

    // Index 0 is the plug-in instance behind a plug-in node; the host answers null for other
    // nodes, and the cast passes that null on.
    NodeData* GetNodeData(LONG index = 0) { return static_cast<NodeData*>(C4DOS()->node->get_node_data(H(), index)); }
    LONG GetType() { return C4DOS()->node->get_type(H()); }

protected:
    GeListNode() = delete;
};

class BaseList2D : public GeListNode {
public:
    BaseContainer* GetDataInstance() { return BaseContainer::From(C4DOS()->node->get_data_instance(H())); }
    // The host writes the value into t_data's own handle; its HBool answer becomes false when the
    // node has no such parameter.
    Bool GetParameter(const DescID& id, GeData& t_data, LONG flags) {
        return C4DOS()->node->get_parameter(H(), id.ToHost(), t_data.ToHost(), flags) != 0;
    }
    // The host bounds the value by the node's description and answers false when it refuses it;
    // this is allowed only on a setup thread.
    Bool SetParameter(const DescID& id, const GeData& t_data, LONG flags) {
        return C4DOS()->node->set_parameter(H(), id.ToHost(), t_data.ToHost(), flags) != 0;
    }
};

class BaseObject : public BaseList2D {
public:
    // The identity set by Matrix's constructor is overwritten by the host with the evaluated
    // global matrix.
    Matrix GetMg() {
        Matrix m;
        C4DOS()->document->get_mg(H(), reinterpret_cast<HMatrix*>(&m));
        return m;
    }
};

class BaseShader : public BaseList2D {};

class BaseVideoPost : public BaseList2D {
public:
    // The new node belongs to the caller until InsertVideoPost; a null from the host stays null
    // through both casts.
    static BaseVideoPost* Alloc(LONG type) {
        return static_cast<BaseVideoPost*>(From(C4DOS()->videopost->alloc(type)));
    }
    static void Free(BaseVideoPost*& vp);
};

class RenderData : public BaseList2D {
public:
    // A null pred inserts vp first. Once inserted, the render settings own vp, so it no longer
    // qualifies for Free, which is only for nodes without an owner.
    void InsertVideoPost(BaseVideoPost* vp, BaseVideoPost* pred = nullptr) {
        C4DOS()->videopost->insert(H(), vp ? vp->H() : nullptr, pred ? pred->H() : nullptr);
    }
};

class BaseDocument;

class BaseDraw : public BaseList2D {
public:
    BaseObject* GetSceneCamera(BaseDocument* doc);
    BaseObject* GetEditorCamera() { return static_cast<BaseObject*>(From(C4DOS()->document->get_editor_camera(H()))); }
};

class BaseDocument : public BaseList2D {
public:
    static void Free(BaseDocument*& doc);

    BaseTime GetTime() {
        BaseTime t;
        C4DOS()->document->get_time(H(), t.ToHost());
        return t;
    }
    void SetTime(const BaseTime& t) { C4DOS()->document->set_time(H(), t.ToHost()); }
    // bt is passed through unchanged as the host thread handle, and the Bool flags widen to HBool.
    Bool ExecutePasses(BaseThread* bt, Bool animation, Bool expressions, Bool caches, LONG flags) {
        return C4DOS()->document->execute_passes(H(), reinterpret_cast<HThread*>(bt), animation, expressions, caches,
                                                 flags) != 0;
    }
    RenderData* GetActiveRenderData() {
        return static_cast<RenderData*>(From(C4DOS()->document->get_active_render_data(H())));
    }
    BaseDraw* GetRenderBaseDraw() { return static_cast<BaseDraw*>(From(C4DOS()->document->get_render_base_draw(H()))); }
};

// This is defined after BaseDocument because doc->H() needs the complete type. It answers null
// when the view shows the editor camera.
inline BaseObject* BaseDraw::GetSceneCamera(BaseDocument* doc) {
    return static_cast<BaseObject*>(From(C4DOS()->document->get_scene_camera(H(), doc ? doc->H() : nullptr)));
}

// Loads a scene file into a new document owned by the caller; null when it cannot be loaded.
inline BaseDocument* LoadDocument(const Filename& name, LONG loadflags, BaseThread* thread) {
    return static_cast<BaseDocument*>(
        GeListNode::From(C4DOS()->document->load(name.ToHost(), loadflags, reinterpret_cast<HThread*>(thread))));
}

// Null is accepted, and the caller's pointer is cleared, so a second Free does nothing.
inline void BaseDocument::Free(BaseDocument*& doc) {
    if (doc) C4DOS()->node->free(doc->H());
    doc = nullptr;
}

// This follows the same pattern as BaseDocument::Free: null is accepted and the pointer is reset.
inline void BaseVideoPost::Free(BaseVideoPost*& vp) {
    if (vp) C4DOS()->node->free(vp->H());
    vp = nullptr;
}

#endif
