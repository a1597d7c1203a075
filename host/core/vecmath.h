// Small vector helpers on the seam's HVector, evaluated left to right (the build forbids FMA
// contraction), so colours and rays come out bit-identical on every build.
#pragma once

#include <cmath>

#include "c4d_host.h"

namespace rh {

// The host's vector and matrix, named apart from the seam's.
using Vec3 = ::HVector;
using Matrix = ::HMatrix;

// A point or direction in single precision, as mesh files store them: kept as read, it costs
// half of an HVector and loses nothing; ToVector widens it exactly.
struct Float3 {
    float x, y, z;
};
inline HVector ToVector(const Float3& f) { return {double(f.x), double(f.y), double(f.z)}; }

inline HVector operator+(const HVector& a, const HVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline HVector operator-(const HVector& a, const HVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline HVector operator-(const HVector& a) { return {-a.x, -a.y, -a.z}; }
inline HVector operator*(const HVector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline HVector operator*(double s, const HVector& a) { return {a.x * s, a.y * s, a.z * s}; }
// Component-wise: colour times colour.
inline HVector operator*(const HVector& a, const HVector& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline HVector& operator+=(HVector& a, const HVector& b) { return a = a + b; }

inline double Dot(const HVector& a, const HVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline HVector Cross(const HVector& a, const HVector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const HVector& a) { return std::sqrt(Dot(a, a)); }
inline HVector Normalize(const HVector& a) {
    double len = Length(a);
    return len > 0.0 ? a * (1.0 / len) : HVector{0, 0, 0};
}
inline bool IsFinite(const HVector& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline double Component(const HVector& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }

// A point or direction of an object's local space in world space.
inline HVector TransformPoint(const HMatrix& m, const HVector& p) {
    return m.off + m.v1 * p.x + m.v2 * p.y + m.v3 * p.z;
}
inline HVector TransformDirection(const HMatrix& m, const HVector& d) { return m.v1 * d.x + m.v2 * d.y + m.v3 * d.z; }

}  // namespace rh
