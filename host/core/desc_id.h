// The id of a node's parameter: up to three levels, the first naming the parameter.
#pragma once

#include "c4d_host.h"

namespace rh {

using DescLevel = ::HDescLevel;
using DescId = ::HDescID;

}  // namespace rh
