// The host objects behind the value handles of the seam.
#pragma once

#include <string>

#include "core/handles.h"
#include "core/value.h"

// Each host object passes the registry and its own kind to rh::Tracked, and its payload is a plain
// member that is read and written directly.
struct HString : rh::Tracked {
    explicit HString(rh::HandleRegistry& handles, std::string t = {})
        : rh::Tracked(handles, rh::Kind::String), text(std::move(t)) {}
    std::string text;
};

struct HFilename : rh::Tracked {
    explicit HFilename(rh::HandleRegistry& handles, std::string p = {})
        : rh::Tracked(handles, rh::Kind::Filename), path(std::move(p)) {}
    std::string path;
};

// Starts out holding the variant's first alternative, std::monostate, which ValueType reports as
// kValueNil.
struct HGeData : rh::Tracked {
    explicit HGeData(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::GeData) {}
    rh::Value value;
};

// Wraps a Container, whose getters fall back to defaults, so a fresh one answers every id with the
// caller's default.
struct HContainer : rh::Tracked {
    explicit HContainer(rh::HandleRegistry& handles) : rh::Tracked(handles, rh::Kind::Container) {}
    rh::Container data;
};
