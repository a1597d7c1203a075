/*
 * Makes scene objects with per-type default parameters and gives object kinds and animated
 * channels the names used in scene files. CreateObject fills the object's container and sets its
 * global matrix; ObjectTypeName and ChannelName only map values to text.
 */
#include "scene/scene.h"

namespace rh::scene {

std::unique_ptr<Object> CreateObject(HandleRegistry& handles, ObjectType type) {
    auto object = std::make_unique<Object>(handles, type);
    // Only parameters a type reads are written; kMesh and kNull get none.
    Container& c = object->data.data;
    switch (type) {
        case kCamera:
            c.SetReal(kCameraZoom, 1.0);
            c.SetReal(kCameraFilmOffsetX, 0.0);
            c.SetReal(kCameraFilmOffsetY, 0.0);
            break;
        case kPointLight:
        case kDistantLight:
            c.SetVector(kLightColor, {1, 1, 1});
            c.SetReal(kLightIntensity, 1.0);
            c.SetBool(kLightShadows, true);
            break;
        case kSphere: c.SetReal(kSphereRadius, 1.0); break;
        case kPlane:
            c.SetReal(kPlaneWidth, 2.0);
            c.SetReal(kPlaneHeight, 2.0);
            break;
        case kBox: c.SetVector(kBoxSize, {2, 2, 2}); break;
        case kMesh:
        case kNull: break;
    }
    // Set here from the still-zero position and rotation, so mg holds a usable matrix before the
    // first ExecutePasses recomputes it.
    object->mg = MakeMatrix(object->position, object->rotation);
    return object;
}

const char* ObjectTypeName(ObjectType type) {
    switch (type) {
        case kCamera: return "camera";
        case kPointLight: return "point_light";
        case kDistantLight: return "distant_light";
        case kSphere: return "sphere";
        case kPlane: return "plane";
        case kBox: return "box";
        case kMesh: return "mesh";
        case kNull: return "null";
    }
    // Reached only for a value outside the enum, such as an integer cast to ObjectType.
    return "?";
}

std::string ChannelName(const Channel& channel) {
    switch (channel.target) {
        case Channel::Target::PositionX: return "position.x";
        case Channel::Target::PositionY: return "position.y";
        case Channel::Target::PositionZ: return "position.z";
        case Channel::Target::RotationH: return "rotation.h";
        case Channel::Target::RotationP: return "rotation.p";
        case Channel::Target::RotationB: return "rotation.b";
        // Parameter channels break out here and are named by their param instead.
        case Channel::Target::Parameter: break;
    }
    switch (channel.param) {
        case kCameraZoom: return "zoom";
        case kCameraFilmOffsetX: return "film_offset_x";
        case kCameraFilmOffsetY: return "film_offset_y";
        case kLightIntensity: return "intensity";
        case kSphereRadius: return "radius";
        case kPlaneWidth: return "width";
        case kPlaneHeight: return "height";
        // Ids without a name come back as their number, so param 2000 yields "2000".
        default: return std::to_string(channel.param);
    }
}

}  // namespace rh::scene
