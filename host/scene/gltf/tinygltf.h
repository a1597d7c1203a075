// tinygltf as the glTF reader takes it: files only through the callbacks of read.cpp, pictures
// only through scene/texture's DecodeImage. Every file here includes tinygltf through this
// header, so that all see one configuration (its classes differ with it); read.cpp alone
// compiles tinygltf's implementation.
#pragma once

#include <fstream>  // tinygltf's writers use it even without its file functions

#define TINYGLTF_NO_FS
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#ifdef LoadImage  // windows.h, which tinygltf includes on Windows, defines it
#undef LoadImage
#endif
