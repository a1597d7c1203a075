// The Rendering family: RenderDocument, the contexts of a running render, and tracing
// through a context, possibly from another render's threads.
#include "core/thread.h"
#include "render/bitmap.h"
#include "render/render_scene.h"
#include "render/renderer.h"
#include "render/shading.h"
#include "render/stats.h"
#include "render/volume_data.h"
#include "scene/scene.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"
#include "table/seam_types.h"

namespace rh::table {

namespace {

using render::TraceKind;

int32_t RenderDocument(HNode* doc, const HContainer* rdata, HProgressHook progress, void* priv, HBitmap* bmp,
                       int32_t flags, HThread* thread) {
    const char* slot = "render.render_document";
    // Every refusal, a wrong thread included, returns RENDERRESULT_ASSETMISSING, so callers cannot
    // tell the causes apart by the result.
    if (!CheckThread(slot, ThreadTag::MainOrOwnThread)) return RENDERRESULT_ASSETMISSING;
    auto* document = static_cast<scene::Document*>(CheckNode(doc, NodeKind::Document, slot));
    if (!document) return RENDERRESULT_ASSETMISSING;
    // The optional arguments follow one rule: null means absent and is allowed, but a non-null
    // handle that fails its check refuses the render.
    const HContainer* settings = rdata ? Checked(rdata, Kind::Container, slot) : nullptr;
    if (rdata && !settings) return RENDERRESULT_ASSETMISSING;
    HBitmap* bitmap = bmp ? Checked(bmp, Kind::Bitmap, slot) : nullptr;
    if (bmp && !bitmap) return RENDERRESULT_ASSETMISSING;
    HThread* watched = thread ? Checked(thread, Kind::Thread, slot) : nullptr;
    if (thread && !watched) return RENDERRESULT_ASSETMISSING;

    render::RenderRequest request;
    request.doc = document;
    // The request points at the container's data rather than copying it.
    request.settings = settings ? &settings->data : nullptr;
    request.progress = progress;
    request.priv = priv;
    request.bitmap = bitmap;
    request.flags = flags;
    request.thread = watched;
    // The host's result code is returned as is; seam_constants.cpp holds the host's result
    // constants equal to the seam's.
    return CurrentHost().Render(request);
}

HVolumeData* GetInitialVolumeData(HRender* render, int32_t index) {
    HRender* r = Checked(render, Kind::Render, "render.get_initial_volume_data");
    // A bad render handle gives null.
    return r ? r->Context(index) : nullptr;
}

int32_t GetCurrentCpu(const HVolumeData* vd) {
    const HVolumeData* v = Checked(vd, Kind::VolumeData, "render.get_current_cpu");
    // A bad context also gives 0, the same value as cpu 0.
    return v ? v->cpu : 0;
}

int32_t GetRaybits(const HVolumeData* vd) {
    const HVolumeData* v = Checked(vd, Kind::VolumeData, "render.get_raybits");
    return v ? v->raybits : 0;
}

// Shared by both trace slots: checks, marks the context in use, records the ray when asked,
// traces.
void Trace(const char* slot, TraceKind kind, HVolumeData* vd, HRay* ray, double maxdist, int32_t depth, int32_t raybits,
           const HRayHitID* last, HSurfaceIntersection* si, HVector* out) {
    // Without out there is nowhere to write a result, so nothing else is checked or reported.
    if (!out) {
        ReportViolation(slot, "null result");
        return;
    }
    *out = HVector{0, 0, 0};
    HVolumeData* v = Checked(vd, Kind::VolumeData, slot);
    // A context whose render has no scene is treated as unusable, just like a null context.
    const render::RenderScene* scene = v && v->render ? v->render->scene() : nullptr;
    if (!v || !ray || !scene) {  // TraceRadiance fills si on the way that traces
        if (si) *si = HSurfaceIntersection{};
        // A bad context handle has already been reported by Checked, so only a null ray or a
        // missing scene is reported here.
        if (v && !ray)
            ReportViolation(slot, "null ray");
        else if (v)
            ReportViolation(slot, "the context's render has no scene");
        return;
    }
    if (kind == TraceKind::Color) raybits = v->raybits;  // recorded as the context's own
    const render::Ray& traced = *ToHost(ray);
    // ContextUse marks the context in use for this scope, and overlapped tells whether another
    // thread held it at the same time.
    render::ContextUse use(*v);
    // The per-kind count is kept even when recording is off.
    v->log.Count(kind);
    if (v->log.recording()) {  // for tests only: see RenderStats::RecordRecentRays
        if (use.overlapped())  // the log is the other thread's meanwhile
            v->render->stats().RecordOverlapping(
                render::TracedRay{v->render->id, v->cpu, kind, traced, maxdist, depth, raybits});
        else
            v->log.Record(v->render->id, v->cpu, kind, traced, maxdist, depth, raybits);
    }

    render::TraceRay r;
    r.origin = traced.p;
    r.dir = traced.v;
    // The ray runs from its origin out to maxdist.
    r.tmin = 0.0;
    r.tmax = maxdist;
    // The previous hit's primitive is excluded, so the new ray cannot hit it again.
    if (last) r.ignore = scene->FindPrimitive(*ToHost(last));
    render::ShadeOptions options;
    // Indirect light is gathered only for trace_color, and only when the scene has global
    // illumination on; trace_color_direct never gathers it.
    options.indirect = kind == TraceKind::Color && scene->global_illumination;
    options.depth = render::ShadingDepth();  // the ray the calling shader is shading goes on
    *out = ToSeam(render::TraceRadiance(*scene, v, r, options, ToHost(si)));
}

void TraceColor(HVolumeData* vd, HRay* ray, double maxdist, const HRayHitID* last, HSurfaceIntersection* si,
                HVector* out) {
    // The zero depth and raybits feed only the ray log, and Trace replaces raybits with the
    // context's own for this kind.
    Trace("render.trace_color", TraceKind::Color, vd, ray, maxdist, 0, 0, last, si, out);
}

void TraceColorDirect(HVolumeData* vd, HRay* ray, double maxdist, int32_t depth, int32_t raybits, const HRayHitID* last,
                      HRay* /*prev*/, HSurfaceIntersection* si, HVector* out) {
    // depth and raybits are only recorded in the ray log. The trace itself takes its depth from
    // ShadingDepth.
    Trace("render.trace_color_direct", TraceKind::ColorDirect, vd, ray, maxdist, depth, raybits, last, si, out);
}

const HRenderTable kTable = {
    .size = sizeof(HRenderTable),
    .render_document = RenderDocument,
    .get_initial_volume_data = GetInitialVolumeData,
    .get_current_cpu = GetCurrentCpu,
    .get_raybits = GetRaybits,
    .trace_color = TraceColor,
    .trace_color_direct = TraceColorDirect,
};

}  // namespace

const HRenderTable* RenderTable() { return &kTable; }

}  // namespace rh::table
