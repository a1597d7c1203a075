#include <cmath>

#include "scene/scene.h"

namespace rh::scene {

double Track::Evaluate(double seconds) const {
    if (keys.empty()) return 0.0;  // callers keep their static value
    // A non-finite time holds the first key rather than poisoning the scene with NaN.
    if (!(seconds > keys.front().time)) return keys.front().value;
    if (seconds >= keys.back().time) return keys.back().value;
    size_t hi = 1;
    while (keys[hi].time <= seconds) ++hi;
    const Keyframe& a = keys[hi - 1];
    const Keyframe& b = keys[hi];
    double t = (seconds - a.time) / (b.time - a.time);
    return a.value + (b.value - a.value) * t;
}

}  // namespace rh::scene
