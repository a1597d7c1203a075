#include "core/handles.h"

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

Tracked::Tracked(Kind kind) : kind_(kind) { Handles().Add(this); }
Tracked::Tracked(const Tracked& other) : kind_(other.kind_) { Handles().Add(this); }
Tracked::~Tracked() { Handles().Remove(this); }

void HandleRegistry::Add(const Tracked* object) {
    std::unique_lock lock(mutex_);
    live_[object] = object->kind();
}

void HandleRegistry::Remove(const Tracked* object) {
    std::unique_lock lock(mutex_);
    live_.erase(object);
}

const Tracked* HandleRegistry::Find(const void* address, Kind kind) const {
    if (address == nullptr) return nullptr;
    std::shared_lock lock(mutex_);
    auto it = live_.find(address);
    if (it == live_.end() || it->second != kind) return nullptr;
    return static_cast<const Tracked*>(address);
}

size_t HandleRegistry::LiveCount(Kind kind) const {
    std::shared_lock lock(mutex_);
    size_t n = 0;
    for (const auto& [address, k] : live_) n += (k == kind);
    return n;
}

// Outlives every Tracked object: constructed on first use, never destroyed, so host objects
// freed during static destruction still find it.
HandleRegistry& Handles() {
    static HandleRegistry* registry = new HandleRegistry;
    return *registry;
}

}  // namespace rh
