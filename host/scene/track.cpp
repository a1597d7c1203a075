#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace rh::scene {

double Track::Evaluate(double seconds) const {
    if (keys.empty()) return 0.0;  // callers keep their static value
    // A non-finite time holds the first key rather than poisoning the scene with NaN.
    if (!(seconds > keys.front().time)) return keys.front().value;
    if (seconds >= keys.back().time) return keys.back().value;
    // The first key after `seconds`, found by halving: tracks may be long.
    const size_t hi = size_t(
        std::upper_bound(keys.begin(), keys.end(), seconds, [](double s, const Keyframe& k) { return s < k.time; }) -
        keys.begin());
    const Keyframe& a = keys[hi - 1];
    const Keyframe& b = keys[hi];
    double t = (seconds - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * t;
}

}  // namespace rh::scene

namespace rh::scene {

namespace {

void Normalize4(double* q) {
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0.0) || !std::isfinite(len)) {
        q[0] = q[1] = q[2] = 0.0;
        q[3] = 1.0;
        return;
    }
    for (int i = 0; i < 4; ++i) q[i] /= len;
}

// The shortest arc from a to b at t; nearly equal rotations interpolate linearly.
void Slerp(const double* a, const double* b, double t, double* out) {
    double cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1.0;
    if (cosine < 0.0) {
        cosine = -cosine;
        sign = -1.0;
    }
    double wa = 1.0 - t, wb = t;
    if (cosine < 0.9995) {
        const double angle = std::acos(cosine);
        const double s = std::sin(angle);
        wa = std::sin((1.0 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    for (int i = 0; i < 4; ++i) out[i] = a[i] * wa + b[i] * sign * wb;
    Normalize4(out);
}

}  // namespace

void TrsTrack::Evaluate(double seconds, double* out) const {
    const size_t n = times.size();
    const int w = width();
    const size_t stride = interpolation == Interpolation::CubicSpline ? 3 * size_t(w) : size_t(w);
    const size_t at = interpolation == Interpolation::CubicSpline ? size_t(w) : 0;  // the value in a key
    if (n == 0 || values.size() < n * stride) return;
    auto value = [&](size_t key) { return &values[key * stride + at]; };
    auto copy = [&](const double* v) {
        for (int i = 0; i < w; ++i) out[i] = v[i];
        if (target == Target::Rotation) Normalize4(out);
    };
    // A non-finite time holds the first key, as the linear tracks do.
    if (!(seconds > times.front())) return copy(value(0));
    if (seconds >= times.back()) return copy(value(n - 1));
    const size_t hi = size_t(std::upper_bound(times.begin(), times.end(), seconds) - times.begin());
    const size_t lo = hi - 1;
    const double dt = times[hi] - times[lo];
    const double t = (seconds - times[lo]) / dt;
    switch (interpolation) {
        case Interpolation::Step: return copy(value(lo));
        case Interpolation::Linear:
            if (target == Target::Rotation) return Slerp(value(lo), value(hi), t, out);
            for (int i = 0; i < w; ++i) out[i] = value(lo)[i] + (value(hi)[i] - value(lo)[i]) * t;
            return;
        case Interpolation::CubicSpline: {
            // Hermite between the two values with the out-tangent of lo and the in-tangent of hi,
            // tangents scaled by the interval.
            const double t2 = t * t, t3 = t2 * t;
            const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
            const double* p0 = value(lo);
            const double* m0 = &values[lo * stride + 2 * size_t(w)];
            const double* p1 = value(hi);
            const double* m1 = &values[hi * stride];
            for (int i = 0; i < w; ++i) out[i] = h00 * p0[i] + h10 * dt * m0[i] + h01 * p1[i] + h11 * dt * m1[i];
            if (target == Target::Rotation) Normalize4(out);
            return;
        }
    }
}

}  // namespace rh::scene
