/*
 * Keeps the set of live host objects: each Tracked object registers its address and kind on
 * construction or copy and unregisters on destruction. Entries sit in an open-addressed table
 * probed linearly from a hashed home slot, and a freed slot becomes kRemoved so probes carry on
 * past it. Add and Remove change single slots under the mutex, and only Rebuild moves entries,
 * keeping rebuilds_ odd meanwhile so that a lock-free Find overlapping it retries under the mutex.
 */
#include "core/handles.h"

#include <utility>

namespace rh {

// Unknown enumerator values fall through the switch to "?".
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::String: return "String";
        case Kind::Filename: return "Filename";
        case Kind::GeData: return "GeData";
        case Kind::Container: return "BaseContainer";
        case Kind::Node: return "node";
        case Kind::Resource: return "resource";
        case Kind::Plugin: return "plug-in";
        case Kind::Render: return "Render";
        case Kind::VolumeData: return "VolumeData";
        case Kind::Bitmap: return "BaseBitmap";
        case Kind::Thread: return "thread";
    }
    return "?";
}

// Add reads object->kind(), so kind_ must already be set; member initializers run before the body.
Tracked::Tracked(HandleRegistry& handles, Kind kind) : handles_(&handles), kind_(kind) { handles_->Add(this); }
// A copy joins its source's registry with the same kind but under its own address.
Tracked::Tracked(const Tracked& other) : handles_(other.handles_), kind_(other.kind_) { handles_->Add(this); }
Tracked::~Tracked() { handles_->Remove(this); }

namespace {

// Home uses the top bits of the hash: 6 bits gives shift 58 and mask 63.
constexpr unsigned kFirstBits = 6;  // 64 slots

}  // namespace

// Each Slot starts with address 0, which is kEmpty, so a new table is all empty.
HandleRegistry::Table::Table(unsigned bits)
    : shift(64 - bits), mask((size_t(1) << bits) - 1), slots(new Slot[size_t(1) << bits]) {}

HandleRegistry::HandleRegistry() { Rebuild(kFirstBits); }
HandleRegistry::~HandleRegistry() = default;

// kRemoved marks match neither test, so the probe passes them. It always ends because Add keeps
// the table at most a quarter full.
HandleRegistry::Slot* HandleRegistry::Locate(const Table& table, uintptr_t address) const {
    for (size_t i = Home(table, address);; i = (i + 1) & table.mask) {
        uintptr_t a = table.slots[i].address.load(std::memory_order_relaxed);
        if (a == address) return &table.slots[i];
        if (a == kEmpty) return nullptr;
    }
}

// Entries move only here, with the count odd. A table is never more than a quarter full,
// counting the marks of removed entries: a probe meets an empty slot soon, mostly at once.
void HandleRegistry::Rebuild(unsigned bits) {
    const Table* old = current_.load(std::memory_order_relaxed);
    // Only live entries are carried over, which drops every kRemoved mark.
    std::vector<std::pair<uintptr_t, uint32_t>> entries;
    if (old) {
        for (size_t i = 0; i <= old->mask; ++i) {
            uintptr_t a = old->slots[i].address.load(std::memory_order_relaxed);
            if (a != kEmpty && a != kRemoved)
                entries.emplace_back(a, old->slots[i].kind.load(std::memory_order_relaxed));
        }
    }
    // At the same size the table is rebuilt in place, only to clear marks; the old table stays in
    // tables_ either way.
    const bool grow = !old || (size_t(1) << bits) != old->mask + 1;
    if (grow) tables_.push_back(std::make_unique<Table>(bits));
    Table& table = *tables_.back();
    // The count turns odd, and the release fence orders this before the slot stores below.
    rebuilds_.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (!grow)
        for (size_t i = 0; i <= table.mask; ++i) table.slots[i].address.store(kEmpty, std::memory_order_relaxed);
    for (const auto& [address, kind] : entries) {
        size_t i = Home(table, address);
        while (table.slots[i].address.load(std::memory_order_relaxed) != kEmpty) i = (i + 1) & table.mask;
        table.slots[i].kind.store(kind, std::memory_order_relaxed);
        table.slots[i].address.store(address, std::memory_order_relaxed);
    }
    current_.store(&table, std::memory_order_release);
    // Even again; a Find that read the count before this sees it changed and retries.
    rebuilds_.fetch_add(1, std::memory_order_release);
    removed_ = 0;
}

// Worked case: 64 slots with 5 live and 11 removed gives (5+11+1)*4 = 68 > 64, but 6*8 = 48 fits 6
// bits, so the table is cleared in place. With 10 live and 6 removed, 11*8 = 88 > 64 makes it grow
// to 7 bits (128 slots).
void HandleRegistry::Add(const Tracked* object) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(object);
    std::lock_guard lock(mutex_);
    const Table* table = current_.load(std::memory_order_relaxed);
    if (Slot* slot = Locate(*table, address)) {  // a live object's address: it was not removed
        slot->kind.store(uint32_t(object->kind()), std::memory_order_relaxed);
        return;
    }
    if ((live_ + removed_ + 1) * 4 > table->mask + 1) {
        unsigned bits = 64 - table->shift;
        while ((live_ + 1) * 8 > (size_t(1) << bits)) ++bits;  // an eighth full at most after a rebuild
        Rebuild(bits);
        table = current_.load(std::memory_order_relaxed);
    }
    size_t i = Home(*table, address);
    uintptr_t a = table->slots[i].address.load(std::memory_order_relaxed);
    // Unlike Locate, this stops at the first kRemoved slot and reuses it.
    while (a != kEmpty && a != kRemoved) {
        i = (i + 1) & table->mask;
        a = table->slots[i].address.load(std::memory_order_relaxed);
    }
    if (a == kRemoved) --removed_;
    // The kind first: a reader that sees the address sees its kind.
    table->slots[i].kind.store(uint32_t(object->kind()), std::memory_order_relaxed);
    // The release store pairs with Find's acquire load, so the kind written above is visible.
    table->slots[i].address.store(address, std::memory_order_release);
    ++live_;
}

// An unknown address is ignored. The mark keeps chains through this slot intact until the next
// rebuild.
void HandleRegistry::Remove(const Tracked* object) {
    std::lock_guard lock(mutex_);
    const Table* table = current_.load(std::memory_order_relaxed);
    Slot* slot = Locate(*table, reinterpret_cast<uintptr_t>(object));
    if (!slot) return;
    slot->address.store(kRemoved, std::memory_order_release);
    --live_;
    ++removed_;
}

// The slow path of Find: under the mutex no rebuild can be moving entries.
const Tracked* HandleRegistry::FindLocked(const void* address, Kind kind) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = Locate(*current_.load(std::memory_order_relaxed), reinterpret_cast<uintptr_t>(address));
    if (!slot || slot->kind.load(std::memory_order_relaxed) != uint32_t(kind)) return nullptr;
    return static_cast<const Tracked*>(address);
}

// Scans every slot, so its cost follows the table size, not the number of live entries.
size_t HandleRegistry::LiveCount(Kind kind) const {
    std::lock_guard lock(mutex_);
    const Table& table = *current_.load(std::memory_order_relaxed);
    size_t n = 0;
    for (size_t i = 0; i <= table.mask; ++i) {
        uintptr_t a = table.slots[i].address.load(std::memory_order_relaxed);
        n += a != kEmpty && a != kRemoved && table.slots[i].kind.load(std::memory_order_relaxed) == uint32_t(kind);
    }
    return n;
}

}  // namespace rh
