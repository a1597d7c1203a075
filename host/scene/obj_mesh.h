// Triangle meshes from Wavefront OBJ files.
#pragma once

#include <memory>
#include <string>

#include "scene/scene.h"

namespace rh::scene {

// The triangulated mesh of the OBJ file at `path`, or null with the reason in *error.
// Texture v is flipped so that v = 0 is the top of an image, as on planes.
std::shared_ptr<const Mesh> LoadObjMesh(const std::string& path, std::string* error);

// The same from the text of an OBJ file. Faces are triangulated in time linear in their corners.
std::shared_ptr<const Mesh> ObjMeshFromText(const std::string& text, std::string* error);

}  // namespace rh::scene
