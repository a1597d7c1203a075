// The id of a node's parameter: up to three levels, the first naming the parameter. Laid out
// as the seam's parameter id (table/seam_types.h checks it).
#pragma once

#include <cstdint>

namespace rh {

struct DescLevel {
    int32_t id, dtype, creator;
};

struct DescId {
    int32_t depth;
    DescLevel level[3];
};

}  // namespace rh
