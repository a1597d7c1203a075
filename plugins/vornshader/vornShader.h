// The reference shader, its capture video post and the thread that renders the referenced scene.
#ifndef VORNSHADER_H__
#define VORNSHADER_H__

#include <atomic>

#include "c4d.h"

#define ID_VORNSHADER 1028957
#define ID_VORNVIDEOPOST 1028958

// Shader parameters (description "Xvornshader").
enum {
    SCENE_FILE = 1000,
    FRAME_WIDTH = 1002,
    FRAME_HEIGHT = 1003,
    FOLLOW_RENDER_TIME = 1004,
    FIXED_TIME = 1005,
};

// A scene that references itself, directly or through others, stops nesting at this depth.
#define VORN_MAX_NESTING 8

// Referenced renders that one portal of the main render may start: its own and every one
// nested beneath it. Each holds a thread and a render open; scenes whose portals refer to one
// another would otherwise start them by the thousand. The main render's own portals are not
// bounded (each shows its scene, so their renders grow only with the main scene), and each
// owns its places, so that one portal's nesting cannot take another's. A nested preparation
// past its portal's places acts as if its scene could not be loaded.
#define VORN_REFERENCES_PER_PORTAL 16

// The module's keys in a referenced document's container, written before its render starts:
// its plug-in ids, which no other plug-in uses. The nesting depth (the main scene is 0), and
// the places still free for referenced renders beneath the document.
#define VORN_DOC_NESTING_DEPTH ID_VORNSHADER
#define VORN_DOC_FREE_PLACES ID_VORNVIDEOPOST

// Contexts are padded to this: their busy flags, the only part written while samples run, then
// lie a whole line apart, wherever the host's allocator puts the list.
#define VORN_CACHE_LINE 64

// One main render, and the referenced render that lives inside it.
//
// Preparation: VornShaderData::InitRender, on the main render's [setup-thread]. It stores null
// in `readyContext`, empties `contexts`, inserts a VornVideoPost linked to this shader first
// into refDoc's render settings and starts MyThread, which renders refDoc. Then it polls
// `readyContext` with acquire ordering until it is set, or until the thread has stopped (the
// referenced render ended before its capture).
//
// Capture: VornVideoPost::Execute, on the referenced render's [render-controller] when its
// INNER phase opens, which is when its contexts exist. While that render runs, it alone writes
// `contexts`: every context, index 0 first. Only then does it publish the first one as
// `readyContext` with release ordering, so that whoever loads a non-null `readyContext` with
// acquire ordering finds `contexts` complete. Then it holds the referenced render, and with it
// the contexts, by polling `readyContext` until it is null, and answers RENDERRESULT_USERBREAK,
// which ends that render.
//
// Sampling: Output, on the main render's workers, loads `readyContext` with acquire ordering
// and only reads the shader.
//
// Release: FreeRender, on the [setup-thread] again, drops `captureData`, empties `contexts`
// and stores null in `readyContext` with release ordering, which lets the capture go. Only then
// may it end the thread with wait, since the thread cannot end while the capture holds; then it
// deletes the thread, and only then frees refDoc, which the referenced render works on and
// which owns the video post.
//
// The hand-shake takes no lock: `readyContext` is its only signal, and the shader's other
// fields are written only while no other thread reads them. The contexts' busy flags belong to
// the samples alone.

// A captured context and the flag that keeps one main-render thread on it at a time. The ray
// bits are read once at capture: they do not change while the render is held.
struct CapturedContext {
    VolumeData* vd;
    LONG raybits;
    AtomicFlag busy;
    CHAR pad[VORN_CACHE_LINE - sizeof(VolumeData*) - 2 * sizeof(LONG)];

    CapturedContext(VolumeData* context, LONG bits) : vd(context), raybits(bits), busy(), pad() {}
};

class VornVideoPost;

class MyThread : public C4DThread {
public:
    BaseDocument* doc;  // the shader's refDoc, which outlives the thread

    explicit MyThread(BaseDocument* document) : doc(document) {}

    Bool TestDBreak() override { return false; }
    void Main() override;
    const CHAR* GetThreadName() override { return "VornShader Thread"; }
};

class VornShaderData : public ShaderData {
public:
    BaseObject* camera;  // belongs to refDoc
    Real zoom;
    Real filmOffsetX;
    Real filmOffsetY;
    Real frameWidth;
    Real frameHeight;
    BaseDocument* refDoc;
    VornVideoPost* captureData;  // the instance behind the video post in refDoc
    std::atomic<VolumeData*> readyContext;
    GeDynamicArray<CapturedContext> contexts;
    MyThread* renderThread;

    VornShaderData()
        : camera(nullptr),
          zoom(0.0),
          filmOffsetX(0.0),
          filmOffsetY(0.0),
          frameWidth(0.0),
          frameHeight(0.0),
          refDoc(nullptr),
          captureData(nullptr),
          readyContext(nullptr),
          contexts(),
          renderThread(nullptr) {}

    static NodeData* Alloc();

    Bool Init(GeListNode* node) override;
    Bool Message(GeListNode* node, LONG type, void* data) override;
    Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData* t_data, LONG flags,
                      const BaseContainer* itemdesc) override;
    LONG GetRenderInfo(BaseShader* sh) override;
    LONG InitRender(BaseShader* sh, const InitRenderStruct& irs) override;
    void FreeRender(BaseShader* sh) override;
    Vector Output(BaseShader* sh, ChannelData* cd) override;

private:
    // The steps of InitRender, in order; a step that answers false ends the preparation.
    Bool LoadScene(const Filename& file, const InitRenderStruct& irs);
    void ReadCamera();
    void ReadFrame(const BaseContainer* data);
    BaseTime ChooseTime(const BaseContainer* data, const InitRenderStruct& irs);
    void EvaluateScene(const BaseTime& time);
    Bool InstallCapture();
    Bool StartRenderThread();
    void WaitForCapture();
    void HandBackPlaces(const InitRenderStruct& irs);

    CapturedContext* ContextFor(const ChannelData* cd);
};

class VornVideoPost : public VideoPostData {
public:
    VornShaderData* shaderData;

    VornVideoPost() : shaderData(nullptr) {}

    static NodeData* Alloc();

    LONG Execute(BaseVideoPost* node, VideoPostStruct* vps) override;
    void ExecuteLine(BaseVideoPost* node, void* pp) override {}
    void ExecutePixel(BaseVideoPost* node, void* pp, LONG x, LONG subx, LONG suby) override {}

private:
    Bool Capture(Render* render);
    void HoldUntilReleased();
};

#endif
