// renderhost info SCENE: loads the plug-in modules (so that shaders resolve) and the scene, and
// prints what the document holds: time, render settings, materials, objects and the view.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "scene/loader.h"
#include "table/host.h"

namespace rh::cli {

namespace {

// Formats with std::ostream's default notation at up to 10 significant digits, so 0.1 prints as
// "0.1" and 1.0/3 as "0.3333333333", while a value needing more digits before the point, such as
// 1e12, switches to "1e+12".
std::string Num(double v) {
    std::ostringstream out;
    out.precision(10);
    out << v;
    return out.str();
}

std::string Vec(const Vec3& v) { return "(" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + ")"; }

// The time in seconds from Seconds, then its stored numerator and denominator, each through Num.
std::string TimeText(const Time& t) { return Num(Seconds(t)) + " s (" + Num(t.num) + "/" + Num(t.den) + ")"; }

// The variant's alternative picks the text. An int32_t reads as true or false only when the caller
// passes kDtypeBool; with the default kDtypeNone it prints as a number, 0 or 1. Strings are
// quoted, file paths are marked "file", and any other alternative prints "nil".
std::string ValueText(const Value& v, int32_t dtype = module::kDtypeNone) {
    if (auto l = std::get_if<int32_t>(&v))
        return dtype == module::kDtypeBool ? (*l ? "true" : "false") : std::to_string(*l);
    if (auto r = std::get_if<double>(&v)) return Num(*r);
    if (auto t = std::get_if<Time>(&v)) return TimeText(*t);
    if (auto vec = std::get_if<Vec3>(&v)) return Vec(*vec);
    if (auto s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    if (auto f = std::get_if<FilePath>(&v)) return "file \"" + f->path + "\"";
    return "nil";
}

// Only the settings named in this table are shown, in the table's order, and each only when the
// container holds its id; any other id in the container is not printed.
void PrintRenderSettings(const Container& c) {
    struct Row {
        const char* name;
        int32_t id;
        int32_t dtype;
    };
    const Row rows[] = {
        {"width", scene::kSettingWidth, module::kDtypeLong},
        {"height", scene::kSettingHeight, module::kDtypeLong},
        {"frame_sequence", scene::kSettingFrameSequence, module::kDtypeLong},
        {"frame_from", scene::kSettingFrameFrom, module::kDtypeTime},
        {"frame_to", scene::kSettingFrameTo, module::kDtypeTime},
        {"save_image", scene::kSettingSaveImage, module::kDtypeBool},
        {"save_path", scene::kSettingSavePath, module::kDtypeFilename},
        {"threads", scene::kSettingThreads, module::kDtypeLong},
        {"samples", scene::kSettingSamples, module::kDtypeLong},
        {"global_illumination", scene::kSettingGlobalIllumination, module::kDtypeBool},
        {"background", scene::kSettingBackground, module::kDtypeVector},
        {"ambient", scene::kSettingAmbient, module::kDtypeVector},
    };
    // The header is printed even when none of the rows below is found.
    std::printf("render settings:\n");
    for (const Row& r : rows)
        if (const Value* v = c.Find(r.id))
            std::printf("  %-20s %-6d %s\n", r.name, r.id, ValueText(*v, r.dtype).c_str());
}

// A channel prints in one of three forms: off when disabled, its colour (and any texture) when it
// has no shader, or else the shader's plug-in and every parameter value the shader holds.
void PrintChannel(const char* name, const scene::MaterialChannel& channel) {
    if (!channel.enabled) {
        std::printf("    %s: off\n", name);
        return;
    }
    if (!channel.shader) {
        std::string texture;
        if (const scene::Texture* t = channel.texture.get()) {
            texture = " x texture \"" + t->name + "\"";
            // The size is shown only when the texture has an image; the wrap modes are shown for
            // every texture.
            if (t->image) texture += " " + std::to_string(t->image->width) + " x " + std::to_string(t->image->height);
            texture += std::string(", wrap u ") + scene::WrapName(t->wrap_u) + ", v " + scene::WrapName(t->wrap_v);
        }
        std::printf("    %s: %s%s\n", name, Vec(channel.color).c_str(), texture.c_str());
        return;
    }
    const HPlugin& plugin = channel.shader->plugin();
    std::printf("    %s: shader \"%s\" (%d)\n", name, plugin.name.c_str(), plugin.id);
    // Iterates the values the shader instance holds, not the parameters its description declares.
    for (const auto& [id, value] : channel.shader->data.data.values()) {
        // Without a description, or for an id the description lacks, the label is the bare id and
        // the dtype is kDtypeNone, so booleans print as 0 or 1.
        const module::Parameter* p = plugin.description ? plugin.description->FindById(id) : nullptr;
        // For example "symbol (12, name)", or "symbol (12)" when the parameter's name is empty.
        std::string label = p ? p->symbol + " (" + std::to_string(id) + (p->name.empty() ? "" : ", " + p->name) + ")"
                              : std::to_string(id);
        std::printf("      %-40s %s\n", label.c_str(), ValueText(value, p ? p->dtype : module::kDtypeNone).c_str());
    }
}

// Gathers the camera, light and primitive parameters the object holds into one comma-separated
// line, printed only if any were found, then its mesh, material and animation tracks on lines of
// their own.
void PrintObjectParams(const scene::Object& o, const char* indent) {
    struct Row {
        const char* name;
        int32_t id;
        int32_t dtype;
    };
    const Row rows[] = {
        {"zoom", scene::kCameraZoom, module::kDtypeReal},
        {"film_offset_x", scene::kCameraFilmOffsetX, module::kDtypeReal},
        {"film_offset_y", scene::kCameraFilmOffsetY, module::kDtypeReal},
        {"color", scene::kLightColor, module::kDtypeVector},
        {"intensity", scene::kLightIntensity, module::kDtypeReal},
        {"shadows", scene::kLightShadows, module::kDtypeBool},
        {"radius", scene::kSphereRadius, module::kDtypeReal},
        {"width", scene::kPlaneWidth, module::kDtypeReal},
        {"height", scene::kPlaneHeight, module::kDtypeReal},
        {"size", scene::kBoxSize, module::kDtypeVector},
    };
    std::string line;
    for (const Row& r : rows)
        if (const Value* v = o.data.data.Find(r.id))
            line += std::string(line.empty() ? "" : ", ") + r.name + " " + ValueText(*v, r.dtype);
    if (!line.empty()) std::printf("%s%s\n", indent, line.c_str());
    if (o.mesh)
        std::printf("%smesh: %zu triangles, %zu vertices%s%s\n", indent, o.mesh->triangles.size(),
                    o.mesh->positions.size(), o.mesh->normals.empty() ? "" : ", normals",
                    o.mesh->uvs.empty() ? "" : ", uvs");
    if (o.material) std::printf("%smaterial: %s\n", indent, o.material->name.c_str());
    // The range shown is the times of the first and last key as stored; nothing here sorts them.
    for (const auto& channel : o.animation) {
        const auto& keys = channel.track.keys;
        std::printf("%sanimation %s: %zu keys", indent, scene::ChannelName(channel).c_str(), keys.size());
        if (!keys.empty()) std::printf(", %s s to %s s", Num(keys.front().time).c_str(), Num(keys.back().time).c_str());
        std::printf("\n");
    }
    // The enums' integer values index these name arrays, so the arrays' order has to follow the
    // enums' order.
    for (const auto& track : o.trs_animation) {
        static const char* const kTargets[] = {"translation", "rotation", "scale"};
        static const char* const kInterpolations[] = {"linear", "step", "cubic spline"};
        std::printf("%sanimation %s: %zu keys, %s", indent, kTargets[int(track.target)], track.times.size(),
                    kInterpolations[int(track.interpolation)]);
        if (!track.times.empty())
            std::printf(", %s s to %s s", Num(track.times.front()).c_str(), Num(track.times.back()).c_str());
        std::printf("\n");
    }
}

// The placement prints in one of three forms: position and rotation when the object has no trs,
// the matrix's offset and three axes when trs uses a matrix, else translation, the four quaternion
// components and scale.
void PrintObject(const scene::Object& o, const char* indent, const char* label) {
    std::string parent = o.parent ? " (in \"" + o.parent->name + "\")" : "";
    if (!o.trs) {
        std::printf("%s%s \"%s\"%s position %s rotation %s\n", indent, label, o.name.c_str(), parent.c_str(),
                    Vec(o.position).c_str(), Vec(o.rotation).c_str());
    } else if (o.trs->use_matrix) {
        std::printf("%s%s \"%s\"%s matrix off %s v1 %s v2 %s v3 %s\n", indent, label, o.name.c_str(), parent.c_str(),
                    Vec(o.trs->matrix.off).c_str(), Vec(o.trs->matrix.v1).c_str(), Vec(o.trs->matrix.v2).c_str(),
                    Vec(o.trs->matrix.v3).c_str());
    } else {
        const auto& q = o.trs->rotation;
        std::printf("%s%s \"%s\"%s translation %s rotation (%s, %s, %s, %s) scale %s\n", indent, label, o.name.c_str(),
                    parent.c_str(), Vec(o.trs->translation).c_str(), Num(q[0]).c_str(), Num(q[1]).c_str(),
                    Num(q[2]).c_str(), Num(q[3]).c_str(), Vec(o.trs->scale).c_str());
    }
    // The temporary string lives until the end of this full expression, so its c_str() stays valid
    // for the whole call.
    PrintObjectParams(o, (std::string(indent) + "    ").c_str());
}

// Dereferences render_data and render_view without a check, so the document must have both.
void PrintDocument(const scene::Document& doc) {
    std::printf("scene: %s\n", doc.path.c_str());
    std::printf("fps: %s\n", Num(doc.fps).c_str());
    std::printf("time: %s\n", TimeText(doc.time).c_str());
    PrintRenderSettings(doc.render_data->data.data);
    for (const auto& vp : doc.render_data->videoposts)
        std::printf("  video post \"%s\" (%d)\n", vp->plugin().name.c_str(), vp->plugin().id);
    std::printf("materials: %zu\n", doc.materials.size());
    for (const auto& m : doc.materials) {
        std::printf("  \"%s\"\n", m->name.c_str());
        PrintChannel("color", m->color);
        PrintChannel("luminance", m->luminance);
    }
    std::printf("objects: %zu\n", doc.objects.size());
    for (const auto& o : doc.objects) PrintObject(*o, "  ", scene::ObjectTypeName(o->object_type()));
    std::printf("view:\n");
    const auto& view = *doc.render_view;
    // The quoted name is a temporary, kept alive until printf returns.
    std::printf("  scene camera: %s\n", view.scene_camera ? ("\"" + view.scene_camera->name + "\"").c_str() : "none");
    if (view.editor_camera)
        PrintObject(*view.editor_camera, "  ", "editor camera");
    else
        std::printf("  editor camera: none\n");
    // The object a render would go through, which may be neither camera above; null prints
    // "nothing".
    const scene::Object* camera = doc.RenderCamera();
    std::printf("  renders through: %s\n", camera ? ("\"" + camera->name + "\"").c_str() : "nothing");
    if (!doc.notes.empty()) {
        std::printf("notes: %zu\n", doc.notes.size());
        for (const auto& note : doc.notes) std::printf("  %s\n", note.c_str());
    }
}

}  // namespace

// Module load errors are only warnings here: the scene is still loaded, and a shader whose module
// failed does not stop the report.
void RunInfo(Host& host, const InfoOptions& options) {
    std::vector<std::string> errors;
    host.modules().LoadAll(options.plugins, errors);
    for (const auto& e : errors) Say("", "warning: " + e);

    std::string error;
    int code = 0;
    {
        auto doc = host.LoadScene(options.scene, &error);
        if (doc)
            PrintDocument(*doc);
        else
            code = 1;
    }  // the document's shaders go before their modules
    // Flushing stdout before the error goes out keeps the report ahead of the error message when
    // both streams reach one terminal.
    std::fflush(stdout);
    if (code) Say("", error);
    // Modules are ended on failure as well, before the failure is thrown as Exit.
    host.modules().EndAll();
    if (code) throw Exit{kExitFailed};
}

}  // namespace rh::cli
