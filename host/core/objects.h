// The host objects behind the value handles of the seam.
#pragma once

#include <string>

#include "core/handles.h"
#include "core/value.h"

struct HString : rh::Tracked {
    HString() : rh::Tracked(rh::Kind::String) {}
    explicit HString(std::string t) : rh::Tracked(rh::Kind::String), text(std::move(t)) {}
    std::string text;
};

struct HFilename : rh::Tracked {
    HFilename() : rh::Tracked(rh::Kind::Filename) {}
    explicit HFilename(std::string p) : rh::Tracked(rh::Kind::Filename), path(std::move(p)) {}
    std::string path;
};

struct HGeData : rh::Tracked {
    HGeData() : rh::Tracked(rh::Kind::GeData) {}
    rh::Value value;
};

struct HContainer : rh::Tracked {
    HContainer() : rh::Tracked(rh::Kind::Container) {}
    rh::Container data;
};
