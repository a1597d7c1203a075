// Reading a glTF file through tinygltf, once its chunks and JSON have passed the check
// (check.h): tinygltf parses the JSON as kept and loads the buffers, reading files only in
// the glTF file's folder (through core::ReadRegularFile) and decoding no picture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/gltf/tinygltf.h"

namespace rh::scene::gltf {

// A file as tinygltf holds it, with what the builder needs beside it.
struct Parsed {
    tinygltf::Model model;
    std::string folder;                                          // the glTF file's folder, "" for the working folder
    std::vector<std::shared_ptr<const std::string>> image_data;  // per image: its data URI's bytes
};

// The glTF file `path` whose bytes are `bytes`, checked and read; throws json::Fault when the
// file is refused. Every buffer holds at least its byteLength.
Parsed Read(const std::string& bytes, const std::string& path);

}  // namespace rh::scene::gltf
