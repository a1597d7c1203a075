// The host allocator behind the memory family: zero-filled blocks tagged with the caller's
// file and line, a registry of live blocks, a log of requests by tag and fault injection so
// that tests can make any allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rh::core {

// One live block as the registry sees it.
struct BlockInfo {
    const void* address = nullptr;
    size_t size = 0;   // as requested
    std::string file;  // "?" when the caller gave none
    int32_t line = 0;
    uint64_t serial = 0;  // the request's number among all requests ever, failed ones included

    std::string Tag() const { return file + ":" + std::to_string(line); }
};

class TrackedAllocator {
public:
    TrackedAllocator() = default;
    TrackedAllocator(const TrackedAllocator&) = delete;
    TrackedAllocator& operator=(const TrackedAllocator&) = delete;
    ~TrackedAllocator();

    // A zero-filled block of `size` bytes (0 is served as an empty block), or null when the
    // system has no memory or an injected fault says so. `file` may be null.
    void* Allocate(size_t size, const char* file, int32_t line);
    // Returns a block of Allocate. False, and nothing touched, when `block` is not a live block.
    bool Free(void* block);
    bool IsLive(const void* block) const;

    size_t LiveCount() const;
    size_t LiveBytes() const;
    // Live blocks in allocation order; with `since`, only those of later requests.
    std::vector<BlockInfo> LiveBlocks(uint64_t since = 0) const;
    std::vector<BlockInfo> LiveBlocksTagged(const std::string& file) const;
    // A few lines per tag, or the empty string when no block (of a request after `since`) is live.
    std::string LeakReport(uint64_t since = 0) const;

    // Requests since the last Reset, served or failed.
    uint64_t RequestCount() const;
    // The serial of the last request ever; a mark for LiveBlocks and LeakReport.
    uint64_t LastSerial() const;
    uint64_t FailedCount() const;
    // Requests by tag "file:line", failed ones included.
    std::map<std::string, uint64_t> AllocationLog() const;

    // Fault injection. FailNth(1) fails the next request, FailNth(3) the third from now;
    // with `and_after` every request after it fails as well.
    void FailNth(uint64_t n, bool and_after = false);
    void FailAt(const std::string& file, int32_t line);
    void FailAll(bool on = true);
    void ClearFaults();
    // Faults, the log and the counters back to zero; live blocks stay live.
    void Reset();

private:
    bool ShouldFail(const std::string& file, int32_t line);  // under mutex_
    const std::string* Intern(const char* file);             // under mutex_

    mutable std::mutex mutex_;
    // Payload address -> header. Looked up before any header is touched.
    std::unordered_map<const void*, void*> live_;
    // File names are copied: a module's string literals die with the module.
    std::set<std::string> files_;
    std::map<std::string, uint64_t> log_;
    uint64_t requests_ = 0;
    uint64_t serial_ = 0;  // never reset
    uint64_t failed_ = 0;
    size_t live_bytes_ = 0;

    std::optional<uint64_t> fail_at_request_;  // absolute request number
    bool fail_after_ = false;
    bool fail_all_ = false;
    std::set<std::pair<std::string, int32_t>> fail_sites_;
};

}  // namespace rh::core
