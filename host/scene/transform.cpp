#include <cmath>

#include "core/vecmath.h"
#include "scene/scene.h"

namespace rh::scene {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Turns axis `a` toward axis `b` by `angle` in the plane they span; both stay orthonormal.
void Turn(Vec3& a, Vec3& b, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    Vec3 na = a * c + b * s;
    Vec3 nb = b * c + a * -s;
    a = na;
    b = nb;
}

}  // namespace

// Left-handed, y up, +z forward. Each rotation turns the object's own axes, so applying
// heading, then pitch, then bank is a rotation about y, then the new x, then the new z.
Matrix MakeMatrix(const Vec3& position, const Vec3& rotation_degrees) {
    const double rad = kPi / 180.0;
    Matrix m{};
    m.off = position;
    m.v1 = {1, 0, 0};
    m.v2 = {0, 1, 0};
    m.v3 = {0, 0, 1};
    Turn(m.v3, m.v1, rotation_degrees.x * rad);  // heading: forward toward +x
    Turn(m.v3, m.v2, rotation_degrees.y * rad);  // pitch: forward toward up
    Turn(m.v1, m.v2, rotation_degrees.z * rad);  // bank: right toward up
    return m;
}

}  // namespace rh::scene

namespace rh::scene {

Matrix MakeMatrix(const Trs& trs) {
    if (trs.use_matrix) return trs.matrix;
    const double x = trs.rotation[0], y = trs.rotation[1], z = trs.rotation[2], w = trs.rotation[3];
    // The columns of the quaternion's rotation matrix, each times its scale.
    Matrix m{};
    m.off = trs.translation;
    m.v1 = Vec3{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)} * trs.scale.x;
    m.v2 = Vec3{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)} * trs.scale.y;
    m.v3 = Vec3{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)} * trs.scale.z;
    return m;
}

Matrix Compose(const Matrix& parent, const Matrix& local) {
    Matrix m{};
    m.off = TransformPoint(parent, local.off);
    m.v1 = TransformDirection(parent, local.v1);
    m.v2 = TransformDirection(parent, local.v2);
    m.v3 = TransformDirection(parent, local.v3);
    return m;
}

}  // namespace rh::scene
