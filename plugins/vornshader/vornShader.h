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

// Contexts are padded to this, so that threads on neighbouring contexts do not share a line.
#define VORN_CACHE_LINE 64

// A captured render context with the lock that keeps one main-render thread on it at a time.
// Its ray bits are read once at capture: they do not change while the render is held.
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
    BaseDocument* doc;

    explicit MyThread(BaseDocument* document) : doc(document) {}

    virtual Bool TestDBreak() { return false; }
    virtual void Main();
    virtual const CHAR* GetThreadName() { return "VornShader Thread"; }
};

class VornShaderData : public ShaderData {
public:
    BaseObject* camera;
    Real zoom;
    Real filmOffsetX;
    Real filmOffsetY;
    Real frameWidth;
    Real frameHeight;
    BaseDocument* refDoc;
    VornVideoPost* captureData;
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

    virtual Bool Init(GeListNode* node);
    virtual Bool Message(GeListNode* node, LONG type, void* data);
    virtual Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData* t_data, LONG flags,
                              const BaseContainer* itemdesc);
    virtual LONG GetRenderInfo(BaseShader* sh);
    virtual LONG InitRender(BaseShader* sh, const InitRenderStruct& irs);
    virtual void FreeRender(BaseShader* sh);
    virtual Vector Output(BaseShader* sh, ChannelData* cd);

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

    CapturedContext* ContextFor(const ChannelData* cd);
};

class VornVideoPost : public VideoPostData {
public:
    VornShaderData* shaderData;

    VornVideoPost() : shaderData(nullptr) {}

    static NodeData* Alloc();

    virtual LONG Execute(BaseVideoPost* node, VideoPostStruct* vps);
    virtual void ExecuteLine(BaseVideoPost* node, void* pp) {}
    virtual void ExecutePixel(BaseVideoPost* node, void* pp, LONG x, LONG subx, LONG suby) {}

private:
    Bool Capture(Render* render);
    void HoldUntilReleased();
};

#endif
