// The host console: the lines plug-ins print, kept for tests and optionally echoed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace rh::core {

class Console {
public:
    // [any-thread]
    void Print(std::string line);

    std::vector<std::string> Lines() const;
    size_t LineCount() const;
    void Clear();

    // Echo every line to `stream` as it comes (null: keep them quiet).
    void SetEcho(std::FILE* stream);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::FILE* echo_ = nullptr;
};

}  // namespace rh::core
