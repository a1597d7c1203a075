/*
 * Every member takes mutex_, so starting threads can report while other threads read the log.
 * Names returns a copy rather than a view of the list.
 */
#include "core/thread_log.h"

#include <algorithm>

namespace rh::core {

void ThreadLog::ThreadStarting(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
}

std::vector<std::string> ThreadLog::Names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

size_t ThreadLog::Count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count(names_.begin(), names_.end(), name));
}

void ThreadLog::Clear() {
    std::lock_guard lock(mutex_);
    names_.clear();
}

}  // namespace rh::core
