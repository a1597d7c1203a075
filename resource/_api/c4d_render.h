// Rendering: render contexts, rays, bitmaps and rendering a document.
#ifndef C4D_RENDER_H__
#define C4D_RENDER_H__

#include "c4d_baselist.h"

class BaseThread;

struct Ray {
    Vector p;          // origin
    Vector v;          // direction
    Real ior;          // index of refraction
    Vector pp[3];      // neighbour-ray origins
    Vector vv[3];      // neighbour-ray directions
    Vector transport;  // colour carried along the ray
};
// Rays reach the host by reinterpreting the pointer, so the total size and the offset of the last
// field must match HRay.
static_assert(sizeof(Ray) == sizeof(HRay) && offsetof(Ray, transport) == offsetof(HRay, transport), "Ray layout");

struct RayHitID : HRayHitID {
    // Value-initialises the host base rather than leaving it indeterminate.
    RayHitID() : HRayHitID() {}
};

struct SurfaceIntersection : HSurfaceIntersection {
    SurfaceIntersection() : HSurfaceIntersection() {}
};

// Never constructed: a VolumeData pointer is a reinterpreted host HVolumeData handle, and each
// method passes itself back to the host as that handle.
class VolumeData {
public:
    LONG GetCurrentCpu() const { return C4DOS()->render->get_current_cpu(H()); }
    LONG GetRayBits() const { return C4DOS()->render->get_raybits(H()); }
    Vector TraceColor(Ray* ray, Real maxdist, const RayHitID& lastHit, SurfaceIntersection* si) {
        Vector c;
        // The colour comes back through an out-parameter that ToHost exposes in the host's vector
        // type.
        C4DOS()->render->trace_color(H(), reinterpret_cast<HRay*>(ray), maxdist, &lastHit, si, ToHost(&c));
        return c;
    }
    Vector TraceColorDirect(Ray* ray, Real maxdist, LONG raydepth, LONG raybits, const RayHitID& lastHit, Ray* prev,
                            SurfaceIntersection* si) {
        Vector c;
        // Like TraceColor, also passing depth, ray bits and the previous ray, which is converted
        // the same way as ray.
        C4DOS()->render->trace_color_direct(H(), reinterpret_cast<HRay*>(ray), maxdist, raydepth, raybits, &lastHit,
                                            reinterpret_cast<HRay*>(prev), si, ToHost(&c));
        return c;
    }

    HVolumeData* H() { return reinterpret_cast<HVolumeData*>(this); }
    const HVolumeData* H() const { return reinterpret_cast<const HVolumeData*>(this); }
    static VolumeData* From(HVolumeData* h) { return reinterpret_cast<VolumeData*>(h); }

private:
    VolumeData() = delete;
};

// A handle type like VolumeData: its this pointer is the host render handle.
class Render {
public:
    VolumeData* GetInitialVolumeData(LONG index) {
        return VolumeData::From(C4DOS()->render->get_initial_volume_data(reinterpret_cast<HRender*>(this), index));
    }

private:
    Render() = delete;
};

struct ChannelData {
    Vector p, n, d;
    Real t;
    LONG texflag;
    LONG pad;
    VolumeData* vd;
};
// Shader output reinterprets HChannelData as ChannelData, so the size and the vd offset are
// checked at compile time.
static_assert(sizeof(ChannelData) == sizeof(HChannelData) && offsetof(ChannelData, vd) == offsetof(HChannelData, vd),
              "ChannelData layout");

struct InitRenderStruct : HInitRenderStruct {
    BaseTime GetTime() const { return BaseTime(time); }
};

struct VideoPostStruct : HVideoPostStruct {
    // render is the host handle, viewed as a Render.
    Render* GetRender() const { return reinterpret_cast<Render*>(render); }
};

class BaseBitmap {
public:
    static BaseBitmap* Alloc() { return reinterpret_cast<BaseBitmap*>(C4DOS()->bitmap->alloc()); }
    static void Free(BaseBitmap*& bmp) {
        // Null is tolerated, and the caller's pointer is cleared either way, so a second Free
        // through it does nothing.
        if (bmp) C4DOS()->bitmap->free(bmp->H());
        bmp = nullptr;
    }
    LONG Init(LONG width, LONG height, LONG depth = 24, LONG flags = INITBITMAPFLAGS_NONE) {
        return C4DOS()->bitmap->init(H(), width, height, depth, flags);
    }
    HBitmap* H() { return reinterpret_cast<HBitmap*>(this); }

private:
    BaseBitmap() = delete;
};

// Renders `doc` and returns when the render has ended or was broken off.
inline LONG RenderDocument(BaseDocument* doc, const BaseContainer& rdata, HProgressHook prog, void* priv,
                           BaseBitmap* bmp, LONG renderflags, BaseThread* th) {
    // A null bitmap becomes a null host handle; the thread pointer is reinterpreted as the host
    // thread type.
    return C4DOS()->render->render_document(doc->H(), rdata.H(), prog, priv, bmp ? bmp->H() : nullptr, renderflags,
                                            reinterpret_cast<HThread*>(th));
}

#endif
