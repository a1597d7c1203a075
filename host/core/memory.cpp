/*
 * Each block is one aligned, zero-filled allocation: a header followed by the payload handed out.
 * live_ maps payloads to their allocations and is consulted before any header is read. All
 * counters and tables are guarded by mutex_. Allocate counts and logs the request, consults fault
 * injection and records the block. The reports read headers of live blocks and order them by
 * serial.
 */
#include "core/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

namespace rh::core {

namespace {

// Sits right before the payload; its size keeps the payload aligned for any type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    // As requested: 0 is kept here though one byte is allocated.
    size_t size;
    // Points into files_, whose std::set nodes never move, so it stays valid.
    const std::string* file;
    int32_t line;
    // kLiveMagic while live, zeroed by Free.
    uint32_t magic;
    uint64_t serial;
};

constexpr uint32_t kLiveMagic = 0x564f524e;  // "VORN"

// The header sits at the very start of the raw allocation.
BlockHeader* HeaderOf(void* header) { return static_cast<BlockHeader*>(header); }

// Blocks are aligned for any type whatever the C runtime's malloc gives (32-bit Windows' gives
// 8 bytes where max_align_t asks for 16).
constexpr std::align_val_t kBlockAlignment{alignof(std::max_align_t)};

// The nothrow form yields null instead of throwing, which Allocate reports as a failed request.
void* AllocateZeroed(size_t bytes) {
    void* raw = ::operator new(bytes, kBlockAlignment, std::nothrow);
    if (raw) std::memset(raw, 0, bytes);
    return raw;
}

// Must match the aligned new in AllocateZeroed.
void Release(void* raw) { ::operator delete(raw, kBlockAlignment); }

BlockInfo InfoOf(const void* payload, const BlockHeader& h) {
    return BlockInfo{payload, h.size, *h.file, h.line, h.serial};
}

}  // namespace

TrackedAllocator::~TrackedAllocator() {
    // Blocks still live at destruction are leaks that were reported; give them back anyway.
    for (auto& [payload, header] : live_) Release(header);
}

// A repeated name finds the existing set element, so each name is stored once; null becomes "?".
const std::string* TrackedAllocator::Intern(const char* file) {
    return &*files_.insert(file ? std::string(file) : std::string("?")).first;
}

// Runs after requests_ counts the current request. From requests_ = 10, FailNth(3) sets 13, so the
// third request fails and, with and_after, every later one.
bool TrackedAllocator::ShouldFail(const std::string& file, int32_t line) {
    if (fail_all_) return true;
    if (fail_at_request_) {
        if (requests_ == *fail_at_request_) return true;
        if (fail_after_ && requests_ > *fail_at_request_) return true;
    }
    return fail_sites_.count({file, line}) != 0;
}

void* TrackedAllocator::Allocate(size_t size, const char* file, int32_t line) {
    std::lock_guard lock(mutex_);
    ++requests_;
    // A failed request still takes a serial; serial_ survives Reset while requests_ does not.
    ++serial_;
    const std::string* tag_file = Intern(file);
    ++log_[*tag_file + ":" + std::to_string(line)];
    // The limit keeps header plus max(size, 1) bytes from wrapping size_t.
    if (ShouldFail(*tag_file, line) || size > SIZE_MAX - sizeof(BlockHeader) - 1) {
        ++failed_;
        return nullptr;
    }
    // One spare byte so that even an empty block has an address of its own.
    void* raw = AllocateZeroed(sizeof(BlockHeader) + std::max<size_t>(size, 1));
    if (!raw) {
        ++failed_;
        return nullptr;
    }
    auto* header = HeaderOf(raw);
    *header = BlockHeader{size, tag_file, line, kLiveMagic, serial_};
    void* payload = header + 1;
    live_.emplace(payload, raw);
    live_bytes_ += size;
    return payload;
}

// The lookup rejects foreign or already freed pointers before any header is read; the memory is
// returned outside the lock.
bool TrackedAllocator::Free(void* block) {
    void* raw = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = live_.find(block);
        if (it == live_.end()) return false;
        raw = it->second;
        live_.erase(it);
        live_bytes_ -= HeaderOf(raw)->size;
        HeaderOf(raw)->magic = 0;
    }
    Release(raw);
    return true;
}

bool TrackedAllocator::IsLive(const void* block) const {
    std::lock_guard lock(mutex_);
    return live_.count(block) != 0;
}

size_t TrackedAllocator::LiveCount() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

size_t TrackedAllocator::LiveBytes() const {
    std::lock_guard lock(mutex_);
    return live_bytes_;
}

// live_ has no order, hence the sort. Taking LastSerial() = 41 as a mark, LiveBlocks(41) lists
// only blocks from request 42 on.
std::vector<BlockInfo> TrackedAllocator::LiveBlocks(uint64_t since) const {
    std::vector<BlockInfo> blocks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [payload, raw] : live_) {
            const BlockHeader& h = *HeaderOf(raw);
            if (h.serial > since) blocks.push_back(InfoOf(payload, h));
        }
    }
    std::sort(blocks.begin(), blocks.end(), [](const BlockInfo& a, const BlockInfo& b) { return a.serial < b.serial; });
    return blocks;
}

// The file must match exactly; the line is ignored.
std::vector<BlockInfo> TrackedAllocator::LiveBlocksTagged(const std::string& file) const {
    std::vector<BlockInfo> blocks = LiveBlocks();
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [&](const BlockInfo& b) { return b.file != file; }),
                 blocks.end());
    return blocks;
}

// Tags come out sorted by the map. Two blocks of 16 and 8 bytes from "a.cpp:7" give "2 blocks (24
// bytes) still allocated:" and "  a.cpp:7: 2 blocks, 24 bytes".
std::string TrackedAllocator::LeakReport(uint64_t since) const {
    std::vector<BlockInfo> blocks = LiveBlocks(since);
    if (blocks.empty()) return {};
    struct Site {
        size_t count = 0;
        size_t bytes = 0;
    };
    std::map<std::string, Site> sites;
    size_t total = 0;
    for (const auto& b : blocks) {
        Site& s = sites[b.Tag()];
        ++s.count;
        s.bytes += b.size;
        total += b.size;
    }
    std::ostringstream out;
    out << blocks.size() << (blocks.size() == 1 ? " block" : " blocks") << " (" << total
        << " bytes) still allocated:\n";
    for (const auto& [tag, s] : sites)
        out << "  " << tag << ": " << s.count << (s.count == 1 ? " block, " : " blocks, ") << s.bytes << " bytes\n";
    return out.str();
}

uint64_t TrackedAllocator::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

uint64_t TrackedAllocator::FailedCount() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

uint64_t TrackedAllocator::LastSerial() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

std::map<std::string, uint64_t> TrackedAllocator::AllocationLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// n counts from the current request count; 0 cancels the nth-request fault.
void TrackedAllocator::FailNth(uint64_t n, bool and_after) {
    std::lock_guard lock(mutex_);
    if (n == 0) {
        fail_at_request_.reset();
        return;
    }
    fail_at_request_ = requests_ + n;
    fail_after_ = and_after;
}

void TrackedAllocator::FailAt(const std::string& file, int32_t line) {
    std::lock_guard lock(mutex_);
    fail_sites_.insert({file, line});
}

void TrackedAllocator::FailAll(bool on) {
    std::lock_guard lock(mutex_);
    fail_all_ = on;
}

void TrackedAllocator::ClearFaults() {
    std::lock_guard lock(mutex_);
    fail_at_request_.reset();
    fail_after_ = false;
    fail_all_ = false;
    fail_sites_.clear();
}

void TrackedAllocator::Reset() {
    // ClearFaults takes mutex_ itself and std::mutex is not recursive, so it must run before the
    // lock below.
    ClearFaults();
    std::lock_guard lock(mutex_);
    log_.clear();
    // Serials keep rising so that `since` marks stay meaningful; only the counts restart.
    requests_ = 0;
    failed_ = 0;
}

}  // namespace rh::core
