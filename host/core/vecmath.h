// The host's vectors and matrices, and small helpers on them evaluated left to right (the
// build forbids FMA contraction), so colours and rays come out bit-identical on every build.
// Laid out as the seam's vector and matrix (table/seam_types.h checks it).
#pragma once

#include <cmath>

namespace rh {

// A point, a direction or a colour.
struct Vec3 {
    double x, y, z;
};

// An object's placement: its position and its axes.
struct Matrix {
    Vec3 off;  // position
    Vec3 v1;   // x axis: right
    Vec3 v2;   // y axis: up
    Vec3 v3;   // z axis: view direction
};

// A point or direction in single precision, as mesh files store them: kept as read, it costs
// half of a Vec3 and loses nothing; ToVector widens it exactly.
struct Float3 {
    float x, y, z;
};
inline Vec3 ToVector(const Float3& f) { return {double(f.x), double(f.y), double(f.z)}; }

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, const Vec3& a) { return {a.x * s, a.y * s, a.z * s}; }
// Component-wise: colour times colour.
inline Vec3 operator*(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }

inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(const Vec3& a) {
    double len = Length(a);
    return len > 0.0 ? a * (1.0 / len) : Vec3{0, 0, 0};
}
inline bool IsFinite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline double Component(const Vec3& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }

// A point or direction of an object's local space in world space.
inline Vec3 TransformPoint(const Matrix& m, const Vec3& p) { return m.off + m.v1 * p.x + m.v2 * p.y + m.v3 * p.z; }
inline Vec3 TransformDirection(const Matrix& m, const Vec3& d) { return m.v1 * d.x + m.v2 * d.y + m.v3 * d.z; }

}  // namespace rh
