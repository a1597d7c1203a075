/*
 * Checks each accessor of a parsed glTF model before its bytes are read. View tests the byte range
 * against the buffer as loaded. Numbers and Indices test the element type and component type
 * against what the caller needs. Floats and Indices copy every element out through an
 * AccessorView, and every refusal goes through json::Fail at the accessor.
 */
#include "scene/gltf/accessors.h"

#include <cmath>

#include "core/json_reader.h"

namespace rh::scene::gltf {

namespace {

using json::At;
using json::Fail;

bool Allowed(int type, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), type) != list.end();
}

std::string TypeName(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return "SCALAR";
        case TINYGLTF_TYPE_VEC2: return "VEC2";
        case TINYGLTF_TYPE_VEC3: return "VEC3";
        case TINYGLTF_TYPE_VEC4: return "VEC4";
        case TINYGLTF_TYPE_MAT2: return "MAT2";
        case TINYGLTF_TYPE_MAT3: return "MAT3";
        case TINYGLTF_TYPE_MAT4: return "MAT4";
        default: return "?";
    }
}

std::string ComponentName(int type) {
    switch (type) {
        case kByte: return "bytes";
        case kUnsignedByte: return "unsigned bytes";
        case kShort: return "shorts";
        case kUnsignedShort: return "unsigned shorts";
        case kUnsignedInt: return "unsigned ints";
        case kFloat: return "floats";
        default: return "?";
    }
}

// Words for what a caller needs. Width 2 with {kFloat, kUnsignedByte} gives "VEC2 of floats or
// normalized unsigned bytes". Every integer type is called normalized because Numbers refuses it
// otherwise.
std::string Expected(int width, std::initializer_list<int> components) {
    std::string s = (width == 1 ? std::string("SCALAR") : "VEC" + std::to_string(width)) + " of ";
    bool first = true;
    for (int c : components) {
        s += (first ? "" : " or ") + std::string(c == kFloat ? "" : "normalized ") + ComponentName(c);
        first = false;
    }
    return s;
}

std::string Describe(const tinygltf::Accessor& a) {
    return TypeName(a.type) + " of " + (a.normalized ? "normalized " : "") + ComponentName(a.componentType);
}

}  // namespace

AccessorView Accessors::Numbers(int index, int width, std::initializer_list<int> components,
                                const std::string& user) const {
    const tinygltf::Accessor& a = m_.accessors[size_t(index)];
    // Refuses a width other than the one needed, a component type outside the list, or an integer
    // type the file leaves unnormalized, since callers read these through Get with normalize on.
    if (ComponentCount(TypeName(a.type)) != width || !Allowed(a.componentType, components) ||
        (a.componentType != kFloat && !a.normalized))
        Fail(At("/accessors", size_t(index)), user + " needs " + Expected(width, components) + ", not " + Describe(a));
    return View(index);
}

std::vector<double> Accessors::Floats(int index, int width, std::initializer_list<int> components,
                                      const std::string& user) const {
    const AccessorView view = Numbers(index, width, components, user);
    // Element i's component c lands at i * width + c, so for width 3 element 2's z is out[8].
    std::vector<double> out(view.count() * size_t(width));
    for (size_t i = 0; i < view.count(); ++i)
        for (int c = 0; c < width; ++c) {
            const double v = view.Get(i, c, true);
            if (!std::isfinite(v)) Fail(At("/accessors", size_t(index)), NotFinite(i));
            out[i * size_t(width) + size_t(c)] = v;
        }
    return out;
}

std::vector<uint32_t> Accessors::Indices(int index, const std::string& user) const {
    const tinygltf::Accessor& a = m_.accessors[size_t(index)];
    // The normalized flag is not asked for here, and Get reads with normalize off, so an unsigned
    // int index keeps its exact value through the double.
    if (a.type != TINYGLTF_TYPE_SCALAR || !Allowed(a.componentType, {kUnsignedByte, kUnsignedShort, kUnsignedInt}))
        Fail(At("/accessors", size_t(index)), user + " needs SCALAR unsigned integers, not " + Describe(a));
    const AccessorView view = View(index);
    std::vector<uint32_t> out(view.count());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(view.Get(i, 0, false));
    return out;
}

AccessorView Accessors::View(int index) const {
    const tinygltf::Accessor& a = m_.accessors[size_t(index)];
    // With a null data pointer, Get reads a static zero block for every element.
    if (a.bufferView < 0) return AccessorView(a, nullptr, 0);  // zeros
    const tinygltf::BufferView& view = m_.bufferViews[size_t(a.bufferView)];
    const auto& data = m_.buffers[size_t(view.buffer)].data;
    const uint64_t element =
        uint64_t(ComponentSize(a.componentType)) * uint64_t(tinygltf::GetNumComponentsInType(a.type));
    const uint64_t stride = view.byteStride ? view.byteStride : element;
    // Each test runs only after the earlier ones hold, so no unsigned subtraction wraps, and a
    // zero count is refused before count - 1 is taken. With a 100-byte view, offset 4, element 12
    // and stride 16, (100 - 4 - 12) / 16 = 5, so at most 6 elements fit, the last ending at byte
    // 96.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset || a.count == 0 ||
        stride < element || a.byteOffset > view.byteLength || element > view.byteLength - a.byteOffset ||
        (a.count - 1) > (view.byteLength - a.byteOffset - element) / stride)
        Fail(At("/accessors", size_t(index)), "lies past the end of its buffer");
    return AccessorView(a, data.data() + view.byteOffset + a.byteOffset, size_t(stride));
}

}  // namespace rh::scene::gltf
