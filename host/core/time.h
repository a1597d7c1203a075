// Time as a rational number of seconds, as documents, settings and parameters hold it. Laid
// out as the seam's time (table/seam_types.h checks it).
#pragma once

namespace rh {

struct Time {
    double num, den;  // a denominator of 0 is never stored
};

// Seconds of a rational time; 0 for a zero denominator.
double Seconds(const Time& t);

}  // namespace rh
