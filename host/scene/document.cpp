/*
 * A Document starts with default render settings and an editor camera. ExecutePasses evaluates
 * each object's animation at the document time into its matrix. Clone copies materials, objects
 * and video posts, mapping old pointers to the new ones; it returns null when any shader or video
 * post fails to clone. The time parameter is validated before it is stored.
 */
#include <cmath>

#include "core/vecmath.h"
#include "scene/scene.h"

namespace rh::scene {

namespace {

constexpr int32_t kDocumentType = 110059;

// Refuses a time whose numerator or denominator is not finite, or whose denominator is zero.
bool IsUsableTime(const Time& t) { return std::isfinite(t.num) && std::isfinite(t.den) && t.den != 0.0; }

std::unique_ptr<Object> CloneObject(const Object& source) {
    return std::make_unique<Object>(source);  // the mesh is shared: it never changes after load
}

// False when a shader could not be cloned (its plug-in's allocator failed).
bool CloneChannel(const MaterialChannel& from, MaterialChannel& to) {
    to.enabled = from.enabled;
    to.color = from.color;
    to.texture = from.texture;  // immutable, shared
    // Without a source shader, `to.shader` is left as it was.
    if (from.shader) {
        to.shader = from.shader->Clone();
        if (!to.shader) return false;
    }
    return true;
}

}  // namespace

void SetRenderDefaults(Container& settings, double fps) {
    settings.SetLong(kSettingWidth, 320);
    settings.SetLong(kSettingHeight, 240);
    settings.SetLong(kSettingFrameSequence, kFrameSequenceManual);
    // Both ends of the frame range are frame 0 at `fps`.
    settings.SetTime(kSettingFrameFrom, Time{0.0, fps});
    settings.SetTime(kSettingFrameTo, Time{0.0, fps});
    settings.SetBool(kSettingSaveImage, true);
    settings.SetLong(kSettingThreads, 0);
    settings.SetLong(kSettingSamples, 1);
    settings.SetBool(kSettingGlobalIllumination, false);
    settings.SetVector(kSettingBackground, {0, 0, 0});
    settings.SetVector(kSettingAmbient, {0.1, 0.1, 0.1});
}

Document::Document(HandleRegistry& handles) : HNode(handles, NodeKind::Document, kDocumentType) {
    render_data = std::make_unique<RenderData>(handles);
    // Reads the member `fps`, so `fps` must already be initialised.
    SetRenderDefaults(render_data->data.data, fps);
    render_view = std::make_unique<BaseDraw>(handles);
    render_view->editor_camera = CreateObject(handles, kCamera);
    render_view->editor_camera->name = "Editor Camera";
    render_view->editor_camera->position = {0, 0, -10};
    // Zero rotation, built with MakeMatrix from position and rotation as Evaluate builds it.
    render_view->editor_camera->mg = MakeMatrix(render_view->editor_camera->position, {0, 0, 0});
}

// Video posts and shaders go before the objects that the module may still look at.
Document::~Document() {
    if (render_data) render_data->videoposts.clear();
    materials.clear();
}

namespace {

void Evaluate(Object& object, double seconds) {
    for (const Channel& channel : object.animation) {
        // A channel with no keys leaves its target alone; a later channel for the same target
        // overwrites an earlier one.
        if (channel.track.keys.empty()) continue;
        double v = channel.track.Evaluate(seconds);
        switch (channel.target) {
            case Channel::Target::PositionX: object.position.x = v; break;
            case Channel::Target::PositionY: object.position.y = v; break;
            case Channel::Target::PositionZ: object.position.z = v; break;
            case Channel::Target::RotationH: object.rotation.x = v; break;
            case Channel::Target::RotationP: object.rotation.y = v; break;
            case Channel::Target::RotationB: object.rotation.z = v; break;
            case Channel::Target::Parameter: object.data.data.SetReal(channel.param, v); break;
        }
    }
    Matrix local;
    if (object.trs) {
        // Starts from the stored TRS and replaces only the components that have a track; the
        // fourth value defaults to 1 for a rotation.
        Trs now = *object.trs;
        for (const TrsTrack& track : object.trs_animation) {
            double v[4] = {0, 0, 0, 1};
            track.Evaluate(seconds, v);
            switch (track.target) {
                case TrsTrack::Target::Translation: now.translation = {v[0], v[1], v[2]}; break;
                case TrsTrack::Target::Rotation: now.rotation = {v[0], v[1], v[2], v[3]}; break;
                case TrsTrack::Target::Scale: now.scale = {v[0], v[1], v[2]}; break;
            }
        }
        local = MakeMatrix(now);
    } else {
        local = MakeMatrix(object.position, object.rotation);
    }
    // Uses the parent's `mg` as it stands, so the parent must be evaluated before the child in the
    // order of `objects`.
    object.mg = object.parent ? Compose(object.parent->mg, local) : local;
    if (object.trs && object.object_type() == kCamera) {
        // A camera looks along its axes whatever the scale of its nodes.
        object.mg.v1 = Normalize(object.mg.v1);
        object.mg.v2 = Normalize(object.mg.v2);
        object.mg.v3 = Normalize(object.mg.v3);
    }
}

}  // namespace

bool Document::ExecutePasses() {
    const double seconds = Seconds(time);
    for (auto& object : objects) Evaluate(*object, seconds);
    // The editor camera is not in `objects`, so it is evaluated separately.
    if (render_view && render_view->editor_camera) Evaluate(*render_view->editor_camera, seconds);
    return true;
}

std::unique_ptr<Document> Document::Clone() const {
    auto copy = std::make_unique<Document>(handles());
    copy->data = data;
    copy->path = path;
    copy->fps = fps;
    copy->time = time;
    copy->notes = notes;

    // Maps each source material to its copy, so that objects can be pointed at the copies.
    std::map<const Material*, Material*> material_of;
    for (const auto& m : materials) {
        auto cm = std::make_unique<Material>(handles());
        cm->data = m->data;
        cm->name = m->name;
        // Returning here discards the partial copy through its unique_ptr.
        if (!CloneChannel(m->color, cm->color) || !CloneChannel(m->luminance, cm->luminance)) return nullptr;
        for (MaterialChannel* channel : {&cm->color, &cm->luminance})
            if (channel->shader) channel->shader->owner = cm.get();
        material_of[m.get()] = cm.get();
        copy->materials.push_back(std::move(cm));
    }

    std::map<const Object*, Object*> object_of;
    for (const auto& o : objects) {
        auto co = CloneObject(*o);
        if (o->material) {
            auto it = material_of.find(o->material);
            co->material = it == material_of.end() ? nullptr : it->second;
        }
        object_of[o.get()] = co.get();
        copy->objects.push_back(std::move(co));
    }
    // A second pass, because a parent may be listed after its child; a parent outside the document
    // becomes null.
    for (auto& co : copy->objects) {
        if (!co->parent) continue;
        auto it = object_of.find(co->parent);
        co->parent = it == object_of.end() ? nullptr : it->second;
    }

    if (render_data) {
        copy->render_data->data = render_data->data;
        for (const auto& vp : render_data->videoposts) {
            auto cvp = vp->Clone();
            if (!cvp) return nullptr;
            cvp->owner = copy->render_data.get();
            copy->render_data->videoposts.push_back(std::move(cvp));
        }
    } else {
        // Drops the copy's default render data, so the copy matches the source.
        copy->render_data.reset();
    }

    if (render_view) {
        copy->render_view->data = render_view->data;
        copy->render_view->editor_camera =
            render_view->editor_camera ? CloneObject(*render_view->editor_camera) : nullptr;
        // A scene camera not among the document's objects becomes null in the copy.
        auto it = object_of.find(render_view->scene_camera);
        copy->render_view->scene_camera = it == object_of.end() ? nullptr : it->second;
    } else {
        copy->render_view.reset();
    }
    return copy;
}

bool Document::GetParameter(const DescId& id, Value& out) const {
    if (id.depth >= 1 && id.level[0].id == kDocumentTime) {
        out = time;
        return true;
    }
    return HNode::GetParameter(id, out);
}

bool Document::SetParameter(const DescId& id, const Value& value) {
    if (id.depth >= 1 && id.level[0].id == kDocumentTime) {
        const Time* t = std::get_if<Time>(&value);
        // A value that is not a Time, or an unusable one, is refused and leaves the time
        // unchanged.
        if (!t || !IsUsableTime(*t)) return false;
        time = *t;
        return true;
    }
    return HNode::SetParameter(id, value);
}

const Object* Document::RenderCamera() const {
    if (!render_view) return nullptr;
    // A scene camera, when set, wins over the editor camera.
    if (render_view->scene_camera) return render_view->scene_camera;
    return render_view->editor_camera.get();
}

}  // namespace rh::scene
