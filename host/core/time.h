// Time as a rational number of seconds, as documents, settings and parameters hold it.
#pragma once

#include "c4d_host.h"

namespace rh {

using Time = ::HTime;

// Seconds of a rational time; 0 for a zero denominator.
double Seconds(const Time& t);

}  // namespace rh
