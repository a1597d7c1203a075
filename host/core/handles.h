// Every object the host hands across the module seam is Tracked: it registers itself on
// construction in the handle registry of the host it belongs to, so the function table can
// tell a live handle of the right kind from garbage. An object made from another (a copy, a
// node of a plug-in, the contexts of a render) joins the registry of what it was made from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rh {

enum class Kind : uint32_t {
    String = 1,
    Filename,
    GeData,
    Container,
    Node,
    Resource,
    Plugin,
    Render,
    VolumeData,
    Bitmap,
    Thread,
};

const char* KindName(Kind kind);

// Base of every host object that crosses the seam. Polymorphic so that the base sits at
// offset 0 of every derived object and the handle the module sees is the object's address.
class HandleRegistry;

class Tracked {
public:
    Tracked(HandleRegistry& handles, Kind kind);
    Tracked(const Tracked& other);
    Tracked& operator=(const Tracked&) { return *this; }
    virtual ~Tracked();

    Kind kind() const { return kind_; }
    HandleRegistry& handles() const { return *handles_; }

private:
    HandleRegistry* handles_;
    Kind kind_;
};

// The set of live handles: an open-addressed table of addresses, read without a lock. Render
// threads check the camera and their contexts on every sample, so a check is a hash, one or
// two slot reads and a compare, and writes nothing shared. Adding and removing take a mutex and
// store single slots, which a reader sees whole or not at all; only a rebuild (to grow, or to
// clear the marks removals leave) moves entries, and readers that overlap one look again under
// the mutex. A grown-out table is kept until the registry goes, since a reader may still be in
// it; growth doubles, so they add up to less than the current one.
class HandleRegistry {
public:
    HandleRegistry();
    ~HandleRegistry();
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    void Add(const Tracked* object);
    void Remove(const Tracked* object);
    // The object at `address` when it is live and of `kind`, else null. Inline: every sample
    // checks a few handles.
    const Tracked* Find(const void* address, Kind kind) const {
        const uintptr_t wanted = reinterpret_cast<uintptr_t>(address);
        if (wanted <= kRemoved) return nullptr;
        const uint64_t before = rebuilds_.load(std::memory_order_acquire);
        const Table& table = *current_.load(std::memory_order_acquire);
        for (size_t i = Home(table, wanted);; i = (i + 1) & table.mask) {
            const uintptr_t a = table.slots[i].address.load(std::memory_order_acquire);
            if (a != wanted && a != kEmpty) continue;
            const bool found = a == wanted && table.slots[i].kind.load(std::memory_order_relaxed) == uint32_t(kind);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && rebuilds_.load(std::memory_order_relaxed) == before)
                return found ? static_cast<const Tracked*>(address) : nullptr;
            return FindLocked(address, kind);  // entries moved meanwhile
        }
    }
    size_t LiveCount(Kind kind) const;

private:
    struct Slot {
        std::atomic<uintptr_t> address{0};  // kEmpty, kRemoved or a live object's address
        std::atomic<uint32_t> kind{0};      // written before the address
    };
    struct Table {
        explicit Table(unsigned bits);
        unsigned shift;  // 64 - log2(size): the hash's top bits pick the first slot
        size_t mask;
        std::unique_ptr<Slot[]> slots;
    };
    static constexpr uintptr_t kEmpty = 0, kRemoved = 1;

    static size_t Home(const Table& table, uintptr_t address) {
        return size_t((uint64_t(address) * 0x9e3779b97f4a7c15ULL) >> table.shift);
    }
    const Tracked* FindLocked(const void* address, Kind kind) const;
    // Under the mutex: where `address` is, or null.
    Slot* Locate(const Table& table, uintptr_t address) const;
    void Rebuild(unsigned bits);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Table>> tables_;  // the last is current
    size_t live_ = 0, removed_ = 0;
    // Odd while a rebuild moves entries; on lines of their own, read by every check.
    alignas(64) std::atomic<uint64_t> rebuilds_{0};
    std::atomic<const Table*> current_{nullptr};
};

}  // namespace rh
