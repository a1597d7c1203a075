// Bad calls into the function table: each is printed on stderr as it comes and kept, named by
// the slot ("family.slot: what").
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace rh::table {

class ViolationLog {
public:
    // [any-thread]
    void Report(const char* slot, const std::string& what);
    size_t Count() const;
    std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace rh::table
