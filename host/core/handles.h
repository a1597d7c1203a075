// Every object the host hands across the module seam is Tracked: it registers itself on
// construction in the handle registry of the host it belongs to, so the function table can
// tell a live handle of the right kind from garbage. An object made from another (a copy, a
// node of a plug-in, the contexts of a render) joins the registry of what it was made from.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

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

// The set of live handles. Lookups take a shared lock, except that each thread remembers its
// last few answers for as long as no handle has been removed since: render threads check the
// same camera and contexts for every sample, and a shared lock taken by every thread on every
// sample makes them queue on one cache line. Lookups never allocate.
class HandleRegistry {
public:
    HandleRegistry() = default;
    HandleRegistry(const HandleRegistry&) = delete;
    HandleRegistry& operator=(const HandleRegistry&) = delete;

    void Add(const Tracked* object);
    void Remove(const Tracked* object);
    // The object at `address` when it is live and of `kind`, else null.
    const Tracked* Find(const void* address, Kind kind) const;
    size_t LiveCount(Kind kind) const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<const void*, Kind> live_;
    // Bumped by every removal: a remembered answer holds while the generation it saw stands.
    // Each registry starts in a range of its own, so that a registry made where an earlier one
    // lived never matches what a thread remembers of that one. On a line of its own, away from
    // the lock that writers and lookups write to.
    static uint64_t FirstGeneration();
    alignas(64) std::atomic<uint64_t> generation_{FirstGeneration()};
};

}  // namespace rh
