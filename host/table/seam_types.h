// Where the seam's types meet the host's. The host's values and records (core/, module/,
// render/) have the members and the layout of the seam's, checked here: values are copied
// across, and records that cross by pointer on every sample (a shading sample, a traced ray and
// its hit) are the same bytes seen with the other side's type, at no cost.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "c4d_host.h"
#include "core/desc_id.h"
#include "core/time.h"
#include "core/vecmath.h"
#include "module/plugin_records.h"
#include "render/trace_records.h"

namespace rh::table {

// Two types of one layout: the same size and alignment, plain old data on both sides.
template <class Host, class Seam>
constexpr bool kSameLayout = sizeof(Host) == sizeof(Seam) && alignof(Host) == alignof(Seam) &&
                             std::is_standard_layout_v<Host>&& std::is_standard_layout_v<
                                 Seam>&& std::is_trivially_copyable_v<Host>&& std::is_trivially_copyable_v<Seam>;

// Each layout check pairs the size and alignment test with per-member offsets. Matching size alone
// would let two members of one type swap places unnoticed.
static_assert(kSameLayout<Vec3, HVector> && offsetof(Vec3, x) == offsetof(HVector, x) &&
              offsetof(Vec3, y) == offsetof(HVector, y) && offsetof(Vec3, z) == offsetof(HVector, z));
static_assert(kSameLayout<Matrix, HMatrix> && offsetof(Matrix, off) == offsetof(HMatrix, off) &&
              offsetof(Matrix, v1) == offsetof(HMatrix, v1) && offsetof(Matrix, v2) == offsetof(HMatrix, v2) &&
              offsetof(Matrix, v3) == offsetof(HMatrix, v3));
static_assert(kSameLayout<Time, HTime> && offsetof(Time, num) == offsetof(HTime, num) &&
              offsetof(Time, den) == offsetof(HTime, den));
static_assert(kSameLayout<DescLevel, HDescLevel> && offsetof(DescLevel, id) == offsetof(HDescLevel, id) &&
              offsetof(DescLevel, dtype) == offsetof(HDescLevel, dtype) &&
              offsetof(DescLevel, creator) == offsetof(HDescLevel, creator));
// depth and the level array must sit at the seam's offsets, since ValidId and ToHost read an
// HDescID in place as a DescId.
static_assert(kSameLayout<DescId, HDescID> && offsetof(DescId, depth) == offsetof(HDescID, depth) &&
              offsetof(DescId, level) == offsetof(HDescID, level));
// Traced rays are read in place through ToHost and copied bytewise by ToSeam, so every member is
// pinned.
static_assert(kSameLayout<render::Ray, HRay> && offsetof(render::Ray, p) == offsetof(HRay, p) &&
              offsetof(render::Ray, v) == offsetof(HRay, v) && offsetof(render::Ray, ior) == offsetof(HRay, ior) &&
              offsetof(render::Ray, pp) == offsetof(HRay, pp) && offsetof(render::Ray, vv) == offsetof(HRay, vv) &&
              offsetof(render::Ray, transport) == offsetof(HRay, transport));
// The previous hit a module hands to a trace is read in place as the host's RayHitId, which leads
// to FindPrimitive.
static_assert(kSameLayout<render::RayHitId, HRayHitID> &&
              offsetof(render::RayHitId, object) == offsetof(HRayHitID, object) &&
              offsetof(render::RayHitId, polygon) == offsetof(HRayHitID, polygon) &&
              offsetof(render::RayHitId, backface) == offsetof(HRayHitID, backface));
// The renderer writes its hit straight into the module's HSurfaceIntersection through the cast
// pointer, so all six members must line up.
static_assert(kSameLayout<render::SurfaceIntersection, HSurfaceIntersection> &&
              offsetof(render::SurfaceIntersection, id) == offsetof(HSurfaceIntersection, id) &&
              offsetof(render::SurfaceIntersection, dist) == offsetof(HSurfaceIntersection, dist) &&
              offsetof(render::SurfaceIntersection, p) == offsetof(HSurfaceIntersection, p) &&
              offsetof(render::SurfaceIntersection, n) == offsetof(HSurfaceIntersection, n) &&
              offsetof(render::SurfaceIntersection, f) == offsetof(HSurfaceIntersection, f) &&
              offsetof(render::SurfaceIntersection, uvw) == offsetof(HSurfaceIntersection, uvw));
// A shading sample reaches a shader's output slot as the host's own ChannelData bytes; the module
// reads each member at these offsets.
static_assert(kSameLayout<module::ChannelData, HChannelData> &&
              offsetof(module::ChannelData, p) == offsetof(HChannelData, p) &&
              offsetof(module::ChannelData, n) == offsetof(HChannelData, n) &&
              offsetof(module::ChannelData, d) == offsetof(HChannelData, d) &&
              offsetof(module::ChannelData, t) == offsetof(HChannelData, t) &&
              offsetof(module::ChannelData, texflag) == offsetof(HChannelData, texflag) &&
              offsetof(module::ChannelData, vd) == offsetof(HChannelData, vd));
// The init-render record reaches the module's init_render slot in place.
static_assert(kSameLayout<module::InitRenderStruct, HInitRenderStruct> &&
              offsetof(module::InitRenderStruct, time) == offsetof(HInitRenderStruct, time) &&
              offsetof(module::InitRenderStruct, doc) == offsetof(HInitRenderStruct, doc) &&
              offsetof(module::InitRenderStruct, thread_count) == offsetof(HInitRenderStruct, thread_count) &&
              offsetof(module::InitRenderStruct, vd) == offsetof(HInitRenderStruct, vd));
// Not const on the way over: the execute slot receives a writable view of the host's record, so
// its members must match too.
static_assert(kSameLayout<module::VideoPostStruct, HVideoPostStruct> &&
              offsetof(module::VideoPostStruct, vp) == offsetof(HVideoPostStruct, vp) &&
              offsetof(module::VideoPostStruct, open) == offsetof(HVideoPostStruct, open) &&
              offsetof(module::VideoPostStruct, render) == offsetof(HVideoPostStruct, render) &&
              offsetof(module::VideoPostStruct, doc) == offsetof(HVideoPostStruct, doc) &&
              offsetof(module::VideoPostStruct, time) == offsetof(HVideoPostStruct, time) &&
              offsetof(module::VideoPostStruct, error) == offsetof(HVideoPostStruct, error));

// Values, copied.
inline HVector ToSeam(const Vec3& v) { return {v.x, v.y, v.z}; }
// These value conversions copy member by member and do not depend on the layout checks.
inline Vec3 ToHost(const HVector& v) { return {v.x, v.y, v.z}; }
// A matrix converts its four vectors one by one.
inline HMatrix ToSeam(const Matrix& m) { return {ToSeam(m.off), ToSeam(m.v1), ToSeam(m.v2), ToSeam(m.v3)}; }
inline HTime ToSeam(const Time& t) { return {t.num, t.den}; }
inline Time ToHost(const HTime& t) { return {t.num, t.den}; }
// A traced ray as a module would hand it in again (benchmarks replay recorded rays).
inline HRay ToSeam(const render::Ray& ray) {
    HRay seam;
    // A bytewise copy gives the same members, because the Ray layout check above holds the two
    // types identical.
    std::memcpy(&seam, &ray, sizeof seam);
    return seam;
}

// Records that cross by pointer: the same bytes, seen with the other side's type.
inline const HDescID* ToSeam(const DescId* id) { return reinterpret_cast<const HDescID*>(id); }
// These casts reinterpret rather than convert: each returns a pointer into the same object, which
// must outlive every use of the cast pointer.
inline const DescId* ToHost(const HDescID* id) { return reinterpret_cast<const DescId*>(id); }
inline const HChannelData* ToSeam(const module::ChannelData* cd) { return reinterpret_cast<const HChannelData*>(cd); }
inline const HInitRenderStruct* ToSeam(const module::InitRenderStruct* irs) {
    return reinterpret_cast<const HInitRenderStruct*>(irs);
}
// This is the only non-const cast from host to seam, since the video post receives the host's
// record writable.
inline HVideoPostStruct* ToSeam(module::VideoPostStruct* vps) { return reinterpret_cast<HVideoPostStruct*>(vps); }
inline const render::Ray* ToHost(const HRay* ray) { return reinterpret_cast<const render::Ray*>(ray); }
inline const render::RayHitId* ToHost(const HRayHitID* id) { return reinterpret_cast<const render::RayHitId*>(id); }
// The renderer fills the module's record through this pointer in the host's type.
inline render::SurfaceIntersection* ToHost(HSurfaceIntersection* si) {
    return reinterpret_cast<render::SurfaceIntersection*>(si);
}

}  // namespace rh::table
