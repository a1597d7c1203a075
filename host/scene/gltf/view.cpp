#include "scene/gltf/view.h"

#include <algorithm>
#include <cmath>

#include "core/vecmath.h"

namespace rh::scene::gltf {

namespace {

// A file without lights is lit as glTF viewers light it: a key light from the camera and a
// little ambient light. The key light shines along the view, so a surface facing the camera
// shows its colour as it is (0.7 + 0.3) and one turned away from it darkens with the cosine,
// to 0.3 of its colour at a grazing angle.
constexpr double kKeyLightIntensity = 0.7;
constexpr double kAmbientWithoutLights = 0.3;

struct Bounds {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty = true;
    void Add(const Vec3& p) {
        if (!IsFinite(p)) return;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        empty = false;
    }
};

Bounds SceneBounds(const Document& doc) {
    Bounds b;
    for (const auto& o : doc.objects)
        if (o->mesh)
            for (const Float3& p : o->mesh->positions) b.Add(TransformPoint(o->mg, ToVector(p)));
    return b;
}

// The key light of a file without lights: a distant light under the camera, which turns with
// it; without shadows, which viewers' default lights do not cast either and which a light along
// the view would show only as slivers round the edges (its rays are parallel, the camera's not).
void AddKeyLight(Document& doc, Object* camera, DocumentBudget& budget) {
    budget.AddObjects(1, "/");
    auto light = CreateObject(doc.handles(), kDistantLight);
    light->name = "Default light";
    light->parent = camera;  // null: the editor camera, which looks along +z as the light shines
    light->data.data.SetReal(kLightIntensity, kKeyLightIntensity);
    light->data.data.SetBool(kLightShadows, false);
    doc.objects.push_back(std::move(light));
}

}  // namespace

void SetPictureSize(Document& doc, const tinygltf::Camera* camera) {
    if (camera && camera->type == "perspective" && camera->perspective.aspectRatio > 0) {
        const double height = std::round(320.0 / camera->perspective.aspectRatio);
        doc.render_data->data.data.SetLong(kSettingHeight, int32_t(std::clamp(height, 1.0, 16384.0)));
    }
}

void SetUpView(Document& doc, const Builder& builder, DocumentBudget& budget) {
    Container& settings = doc.render_data->data.data;
    // The frame range covers the longest animation, at 30 frames a second.
    const double end_frame = std::ceil(builder.AnimationEnd() * doc.fps);
    settings.SetLong(kSettingFrameSequence, kFrameSequenceManual);
    settings.SetTime(kSettingFrameTo, Time{end_frame, doc.fps});

    Object* camera = builder.FirstCamera();
    if (builder.Lights() == 0) {
        settings.SetVector(kSettingAmbient, Vec3{1, 1, 1} * kAmbientWithoutLights);
        if (!doc.objects.empty()) AddKeyLight(doc, camera, budget);
    }

    doc.ExecutePasses();
    const Bounds bounds = SceneBounds(doc);
    const Vec3 centre = bounds.empty ? Vec3{0, 0, 0} : (bounds.lo + bounds.hi) * 0.5;
    const double radius = bounds.empty ? 1.0 : std::max(Length(bounds.hi - bounds.lo) * 0.5, 1e-6);

    // Point lights have no fall-off here: each gets the illuminance it gives the scene's centre.
    for (Object* light : builder.LightObjects()) {
        if (light->object_type() != kPointLight) continue;
        const double d = std::max(Length(light->mg.off - centre), 1.0);
        light->data.data.SetReal(kLightIntensity, light->data.data.GetReal(kLightIntensity, 1.0) / (d * d));
    }
    if (camera) {
        doc.render_view->scene_camera = camera;
    } else if (!bounds.empty) {
        // The editor camera looks along +z at the scene's bounds, which fill the picture's height.
        const double half = 0.5 * 240.0 / 320.0;  // tan of half the vertical view at zoom 1
        const double distance = radius * std::sqrt(1.0 + 1.0 / (half * half));
        Object& editor = *doc.render_view->editor_camera;
        editor.position = centre - Vec3{0, 0, distance};
        editor.mg = MakeMatrix(editor.position, editor.rotation);
    }
}

}  // namespace rh::scene::gltf
