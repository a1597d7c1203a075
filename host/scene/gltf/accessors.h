// Reading a parsed glTF file's accessors, each one's byte range checked again against the
// buffers as loaded, its type against what its user needs, its numbers finite where asked.
// A refusal is a json::Fault at the accessor ("/accessors/3").
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "scene/gltf/format.h"
#include "scene/gltf/tinygltf.h"

namespace rh::scene::gltf {

// One accessor's elements, its byte range checked against the buffer as loaded.
class AccessorView {
public:
    AccessorView(const tinygltf::Accessor& a, const unsigned char* data, size_t stride)
        : data_(data), stride_(stride), count_(a.count), component_(a.componentType) {}

    size_t count() const { return count_; }
    int component() const { return component_; }

    // Component c of element i; normalised integers map to [0, 1] or [-1, 1].
    double Get(size_t i, int c, bool normalize) const {
        static const unsigned char zeros[8] = {};
        if (!data_) return Component(component_, zeros, normalize);
        return Component(component_, data_ + i * stride_ + size_t(c) * size_t(ComponentSize(component_)), normalize);
    }

    static double Component(int type, const unsigned char* p, bool normalize) {
        switch (type) {
            case kByte: {
                int8_t v;
                std::memcpy(&v, p, 1);
                return normalize ? std::max(v / 127.0, -1.0) : v;
            }
            case kUnsignedByte: return normalize ? p[0] / 255.0 : p[0];
            case kShort: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return normalize ? std::max(v / 32767.0, -1.0) : v;
            }
            case kUnsignedShort: {
                uint16_t v;
                std::memcpy(&v, p, 2);
                return normalize ? v / 65535.0 : v;
            }
            case kUnsignedInt: {
                uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case kFloat: {
                float v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: return 0.0;
        }
    }

private:
    const unsigned char* data_;  // null: zeros
    size_t stride_;
    size_t count_;
    int component_;
};

// Reads accessors with every byte range checked again against the buffers as loaded.
class Accessors {
public:
    explicit Accessors(const tinygltf::Model& model) : m_(model) {}

    // Accessor `index`, `width` numbers an element, of a component type among `components`
    // (integers normalised); `user` names what needs it in a refusal.
    AccessorView Numbers(int index, int width, std::initializer_list<int> components, const std::string& user) const;

    // All of accessor `index` as doubles, `width` an element, every one finite.
    std::vector<double> Floats(int index, int width, std::initializer_list<int> components,
                               const std::string& user) const;

    // An index accessor: scalar unsigned integers.
    std::vector<uint32_t> Indices(int index, const std::string& user) const;

    size_t Count(int index) const { return m_.accessors[size_t(index)].count; }

    static std::string NotFinite(size_t element) {
        return "element " + std::to_string(element) + " is not a finite number";
    }

private:
    AccessorView View(int index) const;

    const tinygltf::Model& m_;
};

}  // namespace rh::scene::gltf
