#include "core/handles.h"

#include <array>

namespace rh {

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

Tracked::Tracked(HandleRegistry& handles, Kind kind) : handles_(&handles), kind_(kind) { handles_->Add(this); }
Tracked::Tracked(const Tracked& other) : handles_(other.handles_), kind_(other.kind_) { handles_->Add(this); }
Tracked::~Tracked() { handles_->Remove(this); }

uint64_t HandleRegistry::FirstGeneration() {
    static std::atomic<uint64_t> registries{0};
    return (registries.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

void HandleRegistry::Add(const Tracked* object) {
    std::unique_lock lock(mutex_);
    live_[object] = object->kind();
}

void HandleRegistry::Remove(const Tracked* object) {
    std::unique_lock lock(mutex_);
    live_.erase(object);
    generation_.fetch_add(1, std::memory_order_release);
}

namespace {

// A thread's recent positive answers, one slot per address hash.
struct RememberedHandle {
    const void* registry = nullptr;
    const void* address = nullptr;
    Kind kind{};
    uint64_t generation = 0;
};
thread_local std::array<RememberedHandle, 8> remembered;

}  // namespace

const Tracked* HandleRegistry::Find(const void* address, Kind kind) const {
    if (address == nullptr) return nullptr;
    // Read before the lock: a removal in between leaves the slot stale, never wrong.
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    RememberedHandle& slot = remembered[(reinterpret_cast<uintptr_t>(address) >> 4) % remembered.size()];
    if (slot.address == address && slot.kind == kind && slot.generation == generation && slot.registry == this)
        return static_cast<const Tracked*>(address);
    std::shared_lock lock(mutex_);
    auto it = live_.find(address);
    if (it == live_.end() || it->second != kind) return nullptr;
    slot = RememberedHandle{this, address, kind, generation};
    return static_cast<const Tracked*>(address);
}

size_t HandleRegistry::LiveCount(Kind kind) const {
    std::shared_lock lock(mutex_);
    size_t n = 0;
    for (const auto& [address, k] : live_) n += (k == kind);
    return n;
}

}  // namespace rh
