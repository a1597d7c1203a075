/*
 * Keeps every printed line in order under one mutex and, when an echo stream is set, writes each
 * line there too, flushed at once.
 */
#include "core/console.h"

namespace rh::core {

void Console::Print(std::string line) {
    std::lock_guard lock(mutex_);
    if (echo_) {
        std::fwrite(line.data(), 1, line.size(), echo_);
        std::fputc('\n', echo_);
        std::fflush(echo_);
    }
    lines_.push_back(std::move(line));
}

std::vector<std::string> Console::Lines() const {
    std::lock_guard lock(mutex_);
    // A copy, so callers read it without holding the lock.
    return lines_;
}

size_t Console::LineCount() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void Console::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void Console::SetEcho(std::FILE* stream) {
    std::lock_guard lock(mutex_);
    echo_ = stream;
}

}  // namespace rh::core
