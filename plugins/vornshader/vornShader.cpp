#include "vornShader.h"

// A frame of this size maps the UV square onto the image plane at unit distance, scaled by the
// camera's zoom alone; new shaders start there.
static const Real FRAME_REFERENCE = 100.0;
// The middle of the UV square, which the camera's view axis passes through.
static const Real UV_CENTRE = 0.5;
// Rays start in air.
static const Real AIR_IOR = 1.0;
// As far as a double reaches, yet finite, so that the host's arithmetic on it stays finite.
static const Real RAY_UNLIMITED = 1e308;
// The rays start at the camera: nothing was hit before them.
static const LONG CAMERA_RAY_DEPTH = 0;
// A ray's neighbours, for hosts that filter, coincide with it: one ray per sample.
static const LONG RAY_NEIGHBOURS = LONG(sizeof(Ray::pp) / sizeof(Vector));
// Rays carry the full colour: the trace alone decides what is seen.
static const Vector FULL_TRANSPORT(1.0, 1.0, 1.0);
// No scene or camera shows white, a camera without a capture black: the two faults look apart.
static const Vector NO_CAMERA_COLOR(1.0, 1.0, 1.0);
static const Vector NO_CAPTURE_COLOR(0.0, 0.0, 0.0);

// The host offers no event to wait on, so both waits poll its sleep: 10 ms notices the other
// side soon enough for a person and leaves the waiting thread idle.
static const LONG POLL_MS = 10;
// A trace is short: a thread that finds its context taken retries at once this often, then
// offers the host its time slice (a sleep of 0 ms) this often, then sleeps between tries, so
// that a long wait costs the machine nothing.
static const LONG CONTEXT_SPINS = 64;
static const LONG CONTEXT_YIELDS = 64;
static const LONG YIELD_MS = 0;
static const LONG CONTEXT_WAIT_MS = 1;

// Only the referenced render's contexts are used, never its picture: a small plain picture
// keeps that render cheap.
static const LONG REF_PICTURE_WIDTH = 120;
static const LONG REF_PICTURE_HEIGHT = 80;
static const LONG REF_PICTURE_DEPTH = 24;

// ---- VornShaderData ----------------------------------------------------------------------

NodeData* VornShaderData::Alloc() { return NewObj(VornShaderData); }

Bool VornShaderData::Init(GeListNode* node) {
    BaseContainer* data = static_cast<BaseList2D*>(node)->GetDataInstance();
    data->SetReal(FRAME_WIDTH, FRAME_REFERENCE);
    data->SetReal(FRAME_HEIGHT, FRAME_REFERENCE);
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

// Spins, then yields, then sleeps until the flag is taken. The count stops at the last stage,
// so that it cannot overflow however long the wait.
static void Acquire(AtomicFlag& busy) {
    LONG tries = 0;
    while (!busy.TryLock()) {
        if (tries < CONTEXT_SPINS) {
            ++tries;
        } else if (tries < CONTEXT_SPINS + CONTEXT_YIELDS) {
            ++tries;
            GeSleep(YIELD_MS);
        } else {
            GeSleep(CONTEXT_WAIT_MS);
        }
    }
}

// A parameter that cannot be read counts as 0.
static Real ReadCameraReal(BaseObject* cam, LONG id) {
    GeData value;
    if (!cam->GetParameter(DescID(DescLevel(id)), value, DESCFLAGS_GET_0)) return 0.0;
    return value.GetReal();
}

// The document that the calling render renders; null when it names none.
static BaseDocument* RenderedDocument(const InitRenderStruct& irs) {
    return irs.doc ? static_cast<BaseDocument*>(GeListNode::From(irs.doc)) : nullptr;
}

// How deep `doc` sits in a chain of referenced scenes; the main scene is 0, and so is a
// document that claims less.
static LONG NestingDepth(BaseDocument* doc) {
    if (!doc) return 0;
    LONG depth = doc->GetDataInstance()->GetLong(VORN_DOC_NESTING_DEPTH, 0);
    return depth > 0 ? depth : 0;
}

// Places. A portal of the main render always prepares, and owns VORN_REFERENCES_PER_PORTAL
// places for its whole tree: it takes one and writes the rest into its referenced document.
// A nested preparation takes one of the places of the document it is prepared in, writes the
// rest into its own, and when its wait is over hands back to that document what its tree has
// left. The count travels like a baton, with no counter shared between threads: one render
// prepares its shaders one after another on its set-up thread, and a nested preparation
// returns only after its own render has prepared all of its shaders (the capture comes later,
// when the inner phase opens, or the thread has stopped). So a tree never takes more than its
// portal's places, whatever its shape, and never one of another portal's. Only counts travel,
// held to their range where they are read: a document's container may come from a scene file.

// The places still free beneath a referenced document; never more than a portal's own tree
// can have, whatever the document claims.
static LONG FreePlaces(BaseDocument* doc) {
    const LONG most = VORN_REFERENCES_PER_PORTAL - 1;
    LONG places = doc->GetDataInstance()->GetLong(VORN_DOC_FREE_PLACES, most);
    if (places < 0) return 0;
    return places < most ? places : most;
}

// Failures are silent: a scene or camera that is missing shows white, a capture that does not
// come shows black.
LONG VornShaderData::InitRender(BaseShader* sh, const InitRenderStruct& irs) {
    BaseContainer* data = sh->GetDataInstance();
    Filename file = data->GetFilename(SCENE_FILE, Filename());
    if (!LoadScene(file, irs)) return INITRENDERRESULT_OK;
    ReadCamera();
    ReadFrame(data);
    EvaluateScene(ChooseTime(data, irs));
    if (InstallCapture() && StartRenderThread()) WaitForCapture();
    HandBackPlaces(irs);
    return INITRENDERRESULT_OK;
}

// refDoc, marked one level deeper than the scene being rendered, with the places left to its
// tree.
Bool VornShaderData::LoadScene(const Filename& file, const InitRenderStruct& irs) {
    BaseDocument* rendered = RenderedDocument(irs);
    // A scene that leads back to itself would nest renders without end: past the limit, act
    // as if the scene could not be loaded.
    LONG depth = NestingDepth(rendered);
    if (depth >= VORN_MAX_NESTING) return false;
    // Portals that refer to one another multiply the renders at every level: past the last
    // place of the tree, likewise.
    LONG places = depth > 0 ? FreePlaces(rendered) : VORN_REFERENCES_PER_PORTAL;
    if (places <= 0) return false;
    refDoc = LoadDocument(file, SCENEFILTER_OBJECTS | SCENEFILTER_MATERIALS, nullptr);
    if (!refDoc) return false;
    BaseContainer* marks = refDoc->GetDataInstance();
    marks->SetLong(VORN_DOC_NESTING_DEPTH, depth + 1);
    marks->SetLong(VORN_DOC_FREE_PLACES, places - 1);
    return true;
}

// What this tree left of its places goes back to the document it was prepared in, for the
// preparations after this one. A portal of the main render has nobody to hand them to.
void VornShaderData::HandBackPlaces(const InitRenderStruct& irs) {
    BaseDocument* rendered = RenderedDocument(irs);
    if (NestingDepth(rendered) == 0) return;
    rendered->GetDataInstance()->SetLong(VORN_DOC_FREE_PLACES, FreePlaces(refDoc));
}

// The render view's scene camera, else its editor camera, with its projection as loaded: the
// scene's time is set only afterwards.
void VornShaderData::ReadCamera() {
    BaseDraw* bd = refDoc->GetRenderBaseDraw();
    camera = bd ? bd->GetSceneCamera(refDoc) : nullptr;
    if (!camera && bd) camera = bd->GetEditorCamera();
    if (!camera) return;
    zoom = ReadCameraReal(camera, CAMERA_ZOOM);
    filmOffsetX = ReadCameraReal(camera, CAMERAOBJECT_FILM_OFFSET_X);
    filmOffsetY = ReadCameraReal(camera, CAMERAOBJECT_FILM_OFFSET_Y);
}

void VornShaderData::ReadFrame(const BaseContainer* data) {
    frameWidth = data->GetReal(FRAME_WIDTH, 0.0);
    frameHeight = data->GetReal(FRAME_HEIGHT, 0.0);
}

// The main render's time, or the fixed one; a node that never had the switch set shows the
// fixed time.
BaseTime VornShaderData::ChooseTime(const BaseContainer* data, const InitRenderStruct& irs) {
    if (data->GetBool(FOLLOW_RENDER_TIME, false)) return irs.GetTime();
    return data->GetTime(FIXED_TIME, BaseTime());
}

void VornShaderData::EvaluateScene(const BaseTime& time) {
    refDoc->SetTime(time);
    refDoc->ExecutePasses(nullptr, true, true, true, BUILDFLAGS_EXTERNALRENDERER);
}

// A VornVideoPost linked to this shader, first among refDoc's video posts.
Bool VornShaderData::InstallCapture() {
    BaseVideoPost* vp = BaseVideoPost::Alloc(ID_VORNVIDEOPOST);
    if (!vp) return false;
    VornVideoPost* capture = static_cast<VornVideoPost*>(vp->GetNodeData());
    if (!capture) {
        BaseVideoPost::Free(vp);
        return false;
    }
    capture->shaderData = this;
    captureData = capture;

    readyContext.store(nullptr, std::memory_order_release);
    contexts.Clear();

    RenderData* rd = refDoc->GetActiveRenderData();
    if (!rd) {
        BaseVideoPost::Free(vp);
        captureData = nullptr;
        return false;
    }
    rd->InsertVideoPost(vp, nullptr);
    return true;
}

// Whether the thread really started is not asked: one that did not ends the wait at once.
Bool VornShaderData::StartRenderThread() {
    renderThread = NewObj(MyThread, refDoc);
    if (!renderThread) return false;
    renderThread->Start(THREADMODE_ASYNC, THREADPRIORITY_NORMAL);
    return true;
}

void VornShaderData::WaitForCapture() {
    while (!readyContext.load(std::memory_order_acquire)) {
        if (!renderThread->IsRunning()) break;
        GeSleep(POLL_MS);
    }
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
    if (!camera) return NO_CAMERA_COLOR;
    Matrix m = camera->GetMg();
    if (!readyContext.load(std::memory_order_acquire)) return NO_CAPTURE_COLOR;
    CapturedContext* ctx = ContextFor(cd);

    Real sx = FRAME_REFERENCE / frameWidth;
    Real sy = FRAME_REFERENCE / frameHeight;
    Real X = ((cd->p.x - UV_CENTRE) + filmOffsetX) * zoom * sx;
    Real Y = ((UV_CENTRE - cd->p.y) - filmOffsetY) * zoom * sy;
    Vector d((m.v1.x * X + m.v2.x * Y) + m.v3.x, (m.v1.y * X + m.v2.y * Y) + m.v3.y,
             (m.v1.z * X + m.v2.z * Y) + m.v3.z);

    Ray ray;
    ray.p = m.off;
    ray.v = d;
    ray.ior = AIR_IOR;
    for (LONG i = 0; i < RAY_NEIGHBOURS; ++i) {
        ray.pp[i] = m.off;
        ray.vv[i] = d;
    }
    ray.transport = FULL_TRANSPORT;
    RayHitID lastHit;
    SurfaceIntersection si;

    // The host lets one thread at a time trace through a context; threads beyond the number
    // of captured contexts share one and take turns.
    Acquire(ctx->busy);
    VolumeData* vd = ctx->vd;
    LONG raybits = ctx->raybits;
    // Seen as the referenced render sees it: with global illumination when that render has it.
    Vector color = (raybits & RAYBIT_GI)
                       ? vd->TraceColor(&ray, RAY_UNLIMITED, lastHit, &si)
                       : vd->TraceColorDirect(&ray, RAY_UNLIMITED, CAMERA_RAY_DEPTH, raybits, lastHit, nullptr, &si);
    ctx->busy.Unlock();
    return color;
}

// The calling worker's context, by its number round the captured ones; a sample from outside
// a render's workers takes the first.
CapturedContext* VornShaderData::ContextFor(const ChannelData* cd) {
    if (!cd->vd) return &contexts[0];
    LONG n = cd->vd->GetCurrentCpu();
    return n > 0 ? &contexts[n % contexts.GetCount()] : &contexts[0];
}

// ---- MyThread ----------------------------------------------------------------------------

// Renders doc once, at its current time. In place, not on a copy: the render must call the
// very video post that the preparation linked to the shader.
void MyThread::Main() {
    BaseBitmap* bmp = BaseBitmap::Alloc();
    if (!bmp) return;
    bmp->Init(REF_PICTURE_WIDTH, REF_PICTURE_HEIGHT, REF_PICTURE_DEPTH, INITBITMAPFLAGS_NONE);

    RenderData* rd = doc->GetActiveRenderData();
    BaseContainer* rdata = rd ? rd->GetDataInstance() : nullptr;
    if (rdata) {
        rdata->SetLong(RDATA_XRES, REF_PICTURE_WIDTH);
        rdata->SetLong(RDATA_YRES, REF_PICTURE_HEIGHT);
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
    if (Capture(vps->GetRender())) HoldUntilReleased();
    return RENDERRESULT_USERBREAK;
}

// False, with nothing published, when the list cannot grow.
Bool VornVideoPost::Capture(Render* render) {
    for (LONG i = 0;; ++i) {
        VolumeData* ctx = render->GetInitialVolumeData(i);
        if (!ctx) break;
        if (!shaderData->contexts.Push(CapturedContext(ctx, ctx->GetRayBits()))) {
            shaderData->contexts.Clear();
            return false;
        }
    }
    if (shaderData->contexts.GetCount() > 0)
        shaderData->readyContext.store(shaderData->contexts[0].vd, std::memory_order_release);
    return true;
}

void VornVideoPost::HoldUntilReleased() {
    while (shaderData->readyContext.load(std::memory_order_acquire)) GeSleep(POLL_MS);
}
