#include "vornShader.h"

// ---- VornShaderData ----------------------------------------------------------------------

NodeData* VornShaderData::Alloc() { return NewObj(VornShaderData); }

Bool VornShaderData::Init(GeListNode* node) {
    BaseContainer* data = static_cast<BaseList2D*>(node)->GetDataInstance();
    data->SetReal(FRAME_WIDTH, 100.0);
    data->SetReal(FRAME_HEIGHT, 100.0);
    data->SetBool(FOLLOW_RENDER_TIME, true);
    return true;
}

Bool VornShaderData::Message(GeListNode* node, LONG type, void* data) { return true; }

Bool VornShaderData::GetDEnabling(GeListNode* node, const DescID& id, const GeData* t_data, LONG flags,
                                  const BaseContainer* itemdesc) {
    if (id[0].id == FIXED_TIME)
        return !static_cast<BaseList2D*>(node)->GetDataInstance()->GetBool(FOLLOW_RENDER_TIME, false);
    return true;
}

LONG VornShaderData::GetRenderInfo(BaseShader* sh) { return SHADERINFO_BUMP_SUPPORT | SHADERINFO_ALPHA_SUPPORT; }

static Real ReadCameraReal(BaseObject* cam, LONG id) {
    GeData value;
    if (!cam->GetParameter(DescID(DescLevel(id, 0, 0)), value, DESCFLAGS_GET_0)) return 0.0;
    return value.GetReal();
}

// How deep the rendered document sits in a chain of referenced scenes; the main scene is 0.
static LONG NestingDepth(HNode* doc) {
    if (!doc) return 0;
    return static_cast<BaseDocument*>(GeListNode::From(doc))->GetDataInstance()->GetLong(ID_VORNSHADER, 0);
}

LONG VornShaderData::InitRender(BaseShader* sh, const InitRenderStruct& irs) {
    BaseContainer* data = sh->GetDataInstance();
    Filename file = data->GetFilename(SCENE_FILE, Filename());

    // A scene that leads back to itself would nest renders without end: past the limit, act
    // as if the scene could not be loaded.
    LONG depth = NestingDepth(irs.doc);
    if (depth >= VORN_MAX_NESTING) return INITRENDERRESULT_OK;

    refDoc = LoadDocument(file, SCENEFILTER_OBJECTS | SCENEFILTER_MATERIALS, nullptr);
    if (!refDoc) return INITRENDERRESULT_OK;
    refDoc->GetDataInstance()->SetLong(ID_VORNSHADER, depth + 1);

    BaseDraw* bd = refDoc->GetRenderBaseDraw();
    camera = bd ? bd->GetSceneCamera(refDoc) : nullptr;
    if (!camera && bd) camera = bd->GetEditorCamera();
    if (camera) {
        zoom = ReadCameraReal(camera, CAMERA_ZOOM);
        filmOffsetX = ReadCameraReal(camera, CAMERAOBJECT_FILM_OFFSET_X);
        filmOffsetY = ReadCameraReal(camera, CAMERAOBJECT_FILM_OFFSET_Y);
    }
    frameWidth = data->GetReal(FRAME_WIDTH, 0.0);
    frameHeight = data->GetReal(FRAME_HEIGHT, 0.0);

    BaseTime time = irs.GetTime();
    if (!data->GetBool(FOLLOW_RENDER_TIME, false)) time = data->GetTime(FIXED_TIME, BaseTime(0.0, 1.0));
    refDoc->SetTime(time);
    refDoc->ExecutePasses(nullptr, true, true, true, BUILDFLAGS_EXTERNALRENDERER);

    // Without the video post, its instance or the thread nothing can be captured: the
    // preparation stops here and the samples show black.
    BaseVideoPost* vp = BaseVideoPost::Alloc(ID_VORNVIDEOPOST);
    if (!vp) return INITRENDERRESULT_OK;
    VornVideoPost* capture = static_cast<VornVideoPost*>(vp->GetNodeData(0));
    if (!capture) {
        BaseVideoPost::Free(vp);
        return INITRENDERRESULT_OK;
    }
    capture->shaderData = this;
    captureData = capture;

    readyContext.store(nullptr, std::memory_order_release);
    contexts.Clear();

    RenderData* rd = refDoc->GetActiveRenderData();
    if (!rd) {
        BaseVideoPost::Free(vp);
        captureData = nullptr;
        return INITRENDERRESULT_OK;
    }
    rd->InsertVideoPost(vp, nullptr);

    renderThread = NewObj(MyThread, refDoc);
    if (!renderThread) return INITRENDERRESULT_OK;
    renderThread->Start(THREADMODE_ASYNC, THREADPRIORITY_NORMAL);

    while (!readyContext.load(std::memory_order_acquire)) {
        if (!renderThread->IsRunning()) break;
        GeSleep(10);
    }
    return INITRENDERRESULT_OK;
}

void VornShaderData::FreeRender(BaseShader* sh) {
    captureData = nullptr;
    contexts.Clear();
    readyContext.store(nullptr, std::memory_order_release);
    if (renderThread) {
        renderThread->End(true);
        DeleteObj(renderThread);
    }
    BaseDocument::Free(refDoc);
    camera = nullptr;
}

Vector VornShaderData::Output(BaseShader* sh, ChannelData* cd) {
    if (!camera) return Vector(1.0, 1.0, 1.0);
    Matrix m = camera->GetMg();
    if (!readyContext.load(std::memory_order_acquire)) return Vector(0.0, 0.0, 0.0);

    CapturedContext* ctx = &contexts[0];  // readyContext is always the first entry
    if (cd->vd) {
        LONG n = cd->vd->GetCurrentCpu();
        if (n > 0) ctx = &contexts[n % contexts.GetCount()];
    }

    Real sx = 100.0 / frameWidth;
    Real sy = 100.0 / frameHeight;
    Real X = ((cd->p.x - 0.5) + filmOffsetX) * zoom * sx;
    Real Y = ((0.5 - cd->p.y) - filmOffsetY) * zoom * sy;
    Vector d((m.v1.x * X + m.v2.x * Y) + m.v3.x, (m.v1.y * X + m.v2.y * Y) + m.v3.y,
             (m.v1.z * X + m.v2.z * Y) + m.v3.z);

    Ray ray;
    ray.p = m.off;
    ray.v = d;
    ray.ior = 1.0;
    for (LONG i = 0; i < 3; ++i) {
        ray.pp[i] = m.off;
        ray.vv[i] = d;
    }
    ray.transport = Vector(1.0, 1.0, 1.0);
    RayHitID lastHit;
    SurfaceIntersection si;

    // The host lets one thread at a time trace through a context; threads beyond the number
    // of captured contexts share one and take turns.
    for (LONG spins = 0; !ctx->busy.TryLock(); ++spins)
        if (spins >= 64) GeSleep(0);
    VolumeData* vd = ctx->vd;
    LONG raybits = ctx->raybits;
    Vector color = (raybits & RAYBIT_GI) ? vd->TraceColor(&ray, 1e308, lastHit, &si)
                                         : vd->TraceColorDirect(&ray, 1e308, 0, raybits, lastHit, nullptr, &si);
    ctx->busy.Unlock();
    return color;
}

// ---- MyThread ----------------------------------------------------------------------------

void MyThread::Main() {
    BaseBitmap* bmp = BaseBitmap::Alloc();
    if (!bmp) return;
    bmp->Init(120, 80, 24, INITBITMAPFLAGS_NONE);

    RenderData* rd = doc->GetActiveRenderData();
    BaseContainer* rdata = rd ? rd->GetDataInstance() : nullptr;
    if (rdata) {
        rdata->SetLong(RDATA_XRES, 120);
        rdata->SetLong(RDATA_YRES, 80);
        rdata->SetBool(RDATA_SAVEIMAGE, false);
        BaseTime now = doc->GetTime();
        rdata->SetTime(RDATA_FRAMEFROM, now);
        rdata->SetTime(RDATA_FRAMETO, now);
        rdata->SetLong(RDATA_FRAMESEQUENCE, RDATA_FRAMESEQUENCE_MANUAL);
        RenderDocument(doc, *rdata, nullptr, nullptr, bmp, RENDERFLAGS_EXTERNAL | RENDERFLAGS_NODOCUMENTCLONE, Get());
    }
    BaseBitmap::Free(bmp);
}

// ---- VornVideoPost -----------------------------------------------------------------------

NodeData* VornVideoPost::Alloc() { return NewObj(VornVideoPost); }

LONG VornVideoPost::Execute(BaseVideoPost* node, VideoPostStruct* vps) {
    if (vps->vp != VIDEOPOSTCALL_INNER || !vps->open) return RENDERRESULT_OK;
    // Only the render preparation links a node to its shader; any other node has nothing to serve.
    if (!shaderData) return RENDERRESULT_OK;

    Render* render = vps->GetRender();
    for (LONG i = 0;; ++i) {
        VolumeData* ctx = render->GetInitialVolumeData(i);
        if (!ctx) break;
        if (!shaderData->contexts.Push(CapturedContext(ctx, ctx->GetRayBits()))) {
            // An incomplete capture must not be published: let the referenced render stop.
            shaderData->contexts.Clear();
            return RENDERRESULT_USERBREAK;
        }
    }
    if (shaderData->contexts.GetCount() > 0)
        shaderData->readyContext.store(shaderData->contexts[0].vd, std::memory_order_release);

    while (shaderData->readyContext.load(std::memory_order_acquire)) GeSleep(10);
    return RENDERRESULT_USERBREAK;
}
