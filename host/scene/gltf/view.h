// How a glTF document is shown where the file leaves it to the viewer: the picture's size and
// frames, point lights measured against the scene's bounds, the lighting of a file without
// lights, and the camera of a file without one (docs/scene-format.md, "glTF files").
#pragma once

#include "scene/gltf/build.h"
#include "scene/scene.h"

namespace rh::scene::gltf {

// The picture takes the scene camera's aspect ratio (320 wide); set before the nodes are built,
// whose zooms are worked out from it.
void SetPictureSize(Document& doc, const tinygltf::Camera* scene_camera);

// The frame range, the lights and the camera of a document whose nodes `builder` has built, a
// light it adds counted in `budget`; evaluates the document at its time.
void SetUpView(Document& doc, const Builder& builder, DocumentBudget& budget);

}  // namespace rh::scene::gltf
