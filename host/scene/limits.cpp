/*
 * Checks each budget addition against the room left under its limit, so the running sum never
 * overflows.
 */
#include "scene/limits.h"

#include "core/json_reader.h"

namespace rh::scene {

void DocumentBudget::Add(uint64_t& count, uint64_t n, uint64_t limit, const char* what, const std::string& place) {
    if (n > limit - count) json::Fail(place, "more than " + std::to_string(limit) + " " + what);
    count += n;
}

}  // namespace rh::scene
