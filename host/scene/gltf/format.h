// glTF's own numbers and names, shared by the check of a file and by the readers after it:
// component and accessor types, and the forms a URI takes.
#pragma once

#include <string>

namespace rh::scene::gltf {

// Accessor component types.
constexpr int kByte = 5120, kUnsignedByte = 5121, kShort = 5122, kUnsignedShort = 5123, kUnsignedInt = 5125,
              kFloat = 5126;

// Bytes of one component of `type`; 0 for a type glTF does not have.
int ComponentSize(int type);
// Components of one element of an accessor type ("VEC3": 3); 0 for a type glTF does not have.
int ComponentCount(const std::string& type);

// Whether a URI holds its data itself ("data:...").
bool IsDataUri(const std::string& uri);
// A URI with its %XX escapes decoded: the file name it stands for.
std::string PercentDecode(const std::string& uri);

}  // namespace rh::scene::gltf
