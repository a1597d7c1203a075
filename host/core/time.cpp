/*
 * Divides the numerator by the denominator, and answers 0 instead of infinity or NaN when the
 * denominator is zero.
 */
#include "core/time.h"

namespace rh {

double Seconds(const Time& t) { return t.den == 0.0 ? 0.0 : t.num / t.den; }

}  // namespace rh
