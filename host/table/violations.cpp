/*
 * Collects reports of bad calls into the function table. Each report is printed to stderr at once,
 * then appended under the mutex, so any thread may report while the readers below run.
 */
#include "table/violations.h"

#include <cstdio>

namespace rh::table {

void ViolationLog::Report(const char* slot, const std::string& what) {
    std::string line = std::string(slot) + ": " + what;
    std::fprintf(stderr, "renderhost: bad call: %s\n", line.c_str());
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

size_t ViolationLog::Count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::vector<std::string> ViolationLog::Lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read the lines without holding the lock.
    return lines_;
}

void ViolationLog::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace rh::table
