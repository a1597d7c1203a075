/*
 * Turns a JSON scene file, or the bytes of a glTF file, into a Document. LoadScene reads the file
 * under a size cap and passes the text to LoadSceneText. LoadSceneText sends glTF data to
 * LoadGltfDocument and everything else to a one-use Loader, and turns any thrown fault into a
 * one-line error with a null result. Loader::Load reads the top-level keys in a fixed order,
 * whatever their order in the file: fps before anything that reads times, materials before the
 * objects that name them, and objects before the view that names a camera among them. For the
 * length of one load the Loader keeps three lookups: materials by name, pictures by resolved path,
 * and OBJ meshes by file identity.
 */
#include "scene/loader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <unordered_map>

#include "core/files.h"
#include "core/json_reader.h"
#include "scene/gltf_loader.h"
#include "scene/obj_mesh.h"

namespace rh::scene {

// The lambdas capture `plugins` by reference, so the registry must outlive these options and every
// load that uses them. Both lookups ask only for shader plug-ins.
LoadOptions LoadOptions::Registered(const module::PluginRegistry& plugins, int32_t filter) {
    LoadOptions options;
    options.filter = filter;
    options.plugin_by_id = [&plugins](int32_t id) { return plugins.Find(id, module::kPluginShader); };
    options.plugin_by_name = [&plugins](const std::string& name) {
        return plugins.FindByName(name, module::kPluginShader);
    };
    return options;
}

namespace {

using json::At;
using json::Boolean;
using json::CheckKeys;
using json::Expect;
using json::Fail;
using json::Found;
using json::Integer;
using json::Json;
using json::Number;
using json::Require;
using json::Sign;
using json::Text;
using json::Vector3;

// A colour is any three-number vector whose components are all zero or more, checked through
// Vector3.
Vec3 Colour(const Json& j, const std::string& place) { return Vector3(j, place, Sign::NonNegative); }

// A time: seconds as a number, {"seconds": s}, {"frame": n} at the document's fps, or [num, den].
// Its seconds must be finite too: [1e308, 1e-308] is two finite numbers but no time.
Time ReadTime(const Json& j, const std::string& place, double fps) {
    // A bare number is already seconds, so it is stored over a denominator of 1.
    if (j.is_number()) return Time{Number(j, place), 1.0};
    if (j.is_array()) {
        if (j.size() != 2) Fail(place, "expected [numerator, denominator]");
        double num = Number(j[0], At(place, 0));
        double den = Number(j[1], At(place, 1));
        // A zero denominator is refused first, so the quotient on the next line never divides by
        // zero.
        if (den == 0) Fail(At(place, 1), "the denominator must not be 0");
        // The test is on the quotient and not on its parts: [3, 2] stands for 1.5 seconds and
        // passes.
        if (!std::isfinite(num / den)) Fail(place, "not a finite time: numerator / denominator overflows");
        return Time{num, den};
    }
    // Only an object with exactly one key is a time: {"frame": 5, "seconds": 1} falls through to
    // the failure below.
    if (j.is_object() && j.size() == 1) {
        if (j.contains("frame")) {
            const std::string here = At(place, "frame");
            double frame = Number(j["frame"], here);
            // The frame is kept over the fps, not turned into seconds here. At 24 fps, {"frame":
            // 48} becomes Time{48, 24}, which is 2 seconds.
            if (!std::isfinite(frame / fps)) Fail(here, "not a finite time: frame / fps overflows");
            return Time{frame, fps};
        }
        if (j.contains("seconds")) return Time{Number(j["seconds"], At(place, "seconds")), 1.0};
    }
    // This is reached only when no form matched, and Fail ends the parse here, so nothing is
    // returned after it.
    Fail(place, "expected a time: seconds, {\"frame\": n}, {\"seconds\": s} or [numerator, denominator]");
}

// A numeric parameter an object kind offers, statically and as an animation channel.
struct ParamSpec {
    // This key is both the object's JSON key for a static value and the channel name under
    // "animation".
    const char* key;
    // This is the id that the value is written to in the object's data container.
    int32_t id;
    // This sign check applies both to the static value and to every key of an animation track for
    // the parameter.
    Sign sign;
};

struct KindSpec {
    // Compared with the object's "kind" text. Each entry's name is distinct, so at most one entry
    // matches.
    const char* name;
    ObjectType type;
    // These are the only numeric parameter keys, and the only non-transform animation channels,
    // that the kind accepts.
    std::vector<ParamSpec> params;
    // When this is false, a "material" key on the object is refused as unknown.
    bool has_material;
};

// The table is a function-local static, built once on first use and shared by every load. "plane"
// and "quad" both make kPlane objects.
const std::vector<KindSpec>& Kinds() {
    static const std::vector<KindSpec> kinds = {
        {"camera",
         kCamera,
         {{"zoom", kCameraZoom, Sign::Positive},
          {"film_offset_x", kCameraFilmOffsetX, Sign::Any},
          {"film_offset_y", kCameraFilmOffsetY, Sign::Any}},
         false},
        {"point_light", kPointLight, {{"intensity", kLightIntensity, Sign::NonNegative}}, false},
        {"distant_light", kDistantLight, {{"intensity", kLightIntensity, Sign::NonNegative}}, false},
        {"sphere", kSphere, {{"radius", kSphereRadius, Sign::Positive}}, true},
        {"plane", kPlane, {{"width", kPlaneWidth, Sign::Positive}, {"height", kPlaneHeight, Sign::Positive}}, true},
        {"quad", kPlane, {{"width", kPlaneWidth, Sign::Positive}, {"height", kPlaneHeight, Sign::Positive}}, true},
        {"box", kBox, {}, true},
        {"mesh", kMesh, {}, true},
    };
    return kinds;
}

// Returns the first entry of that type, so kPlane maps to "plane" and not "quad".
const KindSpec& SpecOf(ObjectType type) {
    for (const auto& k : Kinds())
        if (k.type == type) return k;
    // A type with no entry falls back to the first entry, the camera.
    return Kinds().front();
}

// Each call of LoadSceneText builds one Loader and uses it once. It owns the document being built
// until Load hands it out.
class Loader {
public:
    // Only references to `handles` and `options` are stored, so both must outlive the loader.
    Loader(HandleRegistry& handles, const std::string& path, const LoadOptions& options)
        : handles_(handles), path_(path), options_(options) {}

    std::unique_ptr<Document> Load(const Json& root) {
        // The document takes the registry at creation, before any material or object is made with
        // the same registry.
        doc_ = std::make_unique<Document>(handles_);
        doc_->path = path_;
        Expect(root, Json::value_t::object, "a JSON object", "/");
        CheckKeys(root, "", {"comment", "fps", "time", "render", "materials", "objects", "view"});
        // A comment is checked to be text and then dropped.
        if (root.contains("comment")) Text(root["comment"], "/comment");
        if (root.contains("fps")) {
            doc_->fps = Number(root["fps"], "/fps", Sign::Positive);
            // This caps the rate at 10000 frames a second. A positive rate passes Number, and the
            // check below catches rates so small that 1 / fps is infinite.
            if (doc_->fps > 10000) Fail("/fps", "must not be greater than 10000");
            // A rate this close to 0 gives frame 1 an infinite time.
            if (!std::isfinite(1 / doc_->fps)) Fail("/fps", "too small: a frame would last an infinite time");
        }
        // The defaults are set after fps and before "render" and "time", so explicit settings
        // overwrite them and any frame times read use the file's rate.
        SetRenderDefaults(doc_->render_data->data.data, doc_->fps);
        if (root.contains("time")) doc_->time = ReadTime(root["time"], "/time", doc_->fps);
        if (root.contains("render")) ParseRender(root["render"], "/render");
        // When the filter leaves materials out, objects still accept a "material" key but do not
        // resolve it.
        if ((options_.filter & kLoadMaterials) && root.contains("materials"))
            ParseMaterials(root["materials"], "/materials");
        if ((options_.filter & kLoadObjects) && root.contains("objects")) ParseObjects(root["objects"], "/objects");
        // The view is read last because its scene_camera is looked up among the objects already
        // built.
        if (root.contains("view")) ParseView(root["view"], "/view");
        // Moving the document out leaves doc_ null, so the loader holds nothing after Load
        // returns.
        return std::move(doc_);
    }

private:
    void ParseRender(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::object, "an object", place);
        CheckKeys(j, place,
                  {"width", "height", "frame_sequence", "frame_from", "frame_to", "save_image", "save_path", "threads",
                   "samples", "global_illumination", "background", "ambient"});
        // Settings are written straight into the document's render container, over the defaults
        // set in Load.
        Container& c = doc_->render_data->data.data;
        auto has = [&](const char* k) { return j.contains(k); };
        // Width and height each take an integer from 1 to 16384. Frame_sequence takes 0 to 2,
        // threads 0 to 1024 and samples 1 to 4096.
        if (has("width")) c.SetLong(kSettingWidth, Integer(j["width"], At(place, "width"), 1, 16384));
        if (has("height")) c.SetLong(kSettingHeight, Integer(j["height"], At(place, "height"), 1, 16384));
        if (has("frame_sequence"))
            c.SetLong(kSettingFrameSequence, Integer(j["frame_sequence"], At(place, "frame_sequence"), 0, 2));
        if (has("frame_from"))
            c.SetTime(kSettingFrameFrom, ReadTime(j["frame_from"], At(place, "frame_from"), doc_->fps));
        if (has("frame_to")) c.SetTime(kSettingFrameTo, ReadTime(j["frame_to"], At(place, "frame_to"), doc_->fps));
        if (has("save_image")) c.SetBool(kSettingSaveImage, Boolean(j["save_image"], At(place, "save_image")));
        if (has("save_path")) c.SetFilename(kSettingSavePath, FilePath{Text(j["save_path"], At(place, "save_path"))});
        if (has("threads")) c.SetLong(kSettingThreads, Integer(j["threads"], At(place, "threads"), 0, 1024));
        if (has("samples")) c.SetLong(kSettingSamples, Integer(j["samples"], At(place, "samples"), 1, 4096));
        if (has("global_illumination"))
            c.SetBool(kSettingGlobalIllumination, Boolean(j["global_illumination"], At(place, "global_illumination")));
        if (has("background")) c.SetVector(kSettingBackground, Colour(j["background"], At(place, "background")));
        if (has("ambient")) c.SetVector(kSettingAmbient, Colour(j["ambient"], At(place, "ambient")));
        // This runs after every key has been read. A file that sets only frame_from or frame_to is
        // therefore compared against the default of the other.
        if (Seconds(c.GetTime(kSettingFrameTo)) < Seconds(c.GetTime(kSettingFrameFrom)))
            Fail(At(place, "frame_to"), "must not come before frame_from");
    }

    void ParseMaterials(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::array, "an array", place);
        // The reserve is sized from the array length, which bounds the number of names.
        material_by_name_.reserve(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            std::string here = At(place, i);
            const Json& m = Expect(j[i], Json::value_t::object, "an object", here);
            CheckKeys(m, here, {"comment", "name", "color", "luminance"});
            auto material = std::make_unique<Material>(handles_);
            // The colour channel starts on. The luminance channel stays as the Material
            // constructor leaves it until the file sets it.
            material->color.enabled = true;
            if (m.contains("name")) material->name = Text(m["name"], At(here, "name"));
            // A name that is still empty after reading is refused, because objects find materials
            // only by name.
            if (material->name.empty()) Fail(At(here, "name"), "a material needs a name");
            // The map keeps a raw pointer. It stays valid because the material itself moves into
            // doc_->materials and does not move in memory.
            if (!material_by_name_.emplace(material->name, material.get()).second)
                Fail(At(here, "name"), "a second material named \"" + material->name + "\"");
            if (m.contains("color")) ParseChannel(m["color"], At(here, "color"), material->color);
            if (m.contains("luminance")) ParseChannel(m["luminance"], At(here, "luminance"), material->luminance);
            // The material frees its shaders; node.free must refuse them.
            for (MaterialChannel* channel : {&material->color, &material->luminance})
                if (channel->shader) channel->shader->owner = material.get();
            doc_->materials.push_back(std::move(material));
        }
    }

    // null: off; [r, g, b]: a colour; {"color": [r, g, b], "texture": {...}}: a colour times a
    // texture; {"shader": ...}: a shader node.
    void ParseChannel(const Json& j, const std::string& place, MaterialChannel& channel) {
        if (j.is_null()) {
            // A null channel is turned off explicitly, which is how a file switches off the colour
            // channel that starts on.
            channel.enabled = false;
            return;
        }
        if (j.is_array()) {
            channel.enabled = true;
            channel.color = Colour(j, place);
            return;
        }
        if (j.is_object()) {
            CheckKeys(j, place, {"color", "texture", "shader"});
            // Having a shader rules out the other two keys, so the check is made before either is
            // read.
            if (j.contains("shader")) {
                // The shader's Output is the channel's colour: a colour or texture beside it would
                // be ignored.
                for (const char* other : {"color", "texture"})
                    if (j.contains(other)) Fail(At(place, other), "a channel with a shader takes no colour or texture");
                channel.enabled = true;
                channel.shader = ParseShader(j["shader"], At(place, "shader"));
                return;
            }
            // An object form without a shader must carry a texture; a plain colour is written as
            // an array instead.
            if (!j.contains("texture")) Fail(place, "expected {\"texture\": ...} or {\"shader\": ...}");
            channel.enabled = true;
            // A missing colour defaults to white, so the texture shows at its own colours.
            channel.color = j.contains("color") ? Colour(j["color"], At(place, "color")) : Vec3{1, 1, 1};
            channel.texture = ParseTexture(j["texture"], At(place, "texture"));
            return;
        }
        Fail(place, "expected a colour [r, g, b], {\"texture\": ...}, {\"shader\": ...} or null" + Found(j));
    }

    // {"file": NAME, "wrap": MODE or [u MODE, v MODE]}; the wrap modes default to repeat.
    std::shared_ptr<const Texture> ParseTexture(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::object, "an object", place);
        CheckKeys(j, place, {"file", "wrap"});
        auto texture = std::make_shared<Texture>();
        // The wrap modes are read before the picture, so a bad wrap mode is refused without
        // decoding any file.
        if (j.contains("wrap")) {
            const Json& w = j["wrap"];
            const std::string here = At(place, "wrap");
            if (w.is_string()) {
                // A single mode applies to both u and v. An array must hold exactly two modes.
                texture->wrap_u = texture->wrap_v = WrapMode(w, here);
            } else if (w.is_array() && w.size() == 2) {
                texture->wrap_u = WrapMode(w[0], At(here, 0));
                texture->wrap_v = WrapMode(w[1], At(here, 1));
            } else {
                Fail(here, "expected a wrap mode or [u mode, v mode]" + Found(w));
            }
        }
        const std::string file_place = At(place, "file");
        // LoadPicture also writes the resolved file name into the texture's name.
        texture->image = LoadPicture(Text(Require(j, place, "file"), file_place), file_place, &texture->name);
        return texture;
    }

    static Texture::Wrap WrapMode(const Json& j, const std::string& place) {
        const std::string name = Text(j, place);
        // ParseWrapName gives an empty optional for an unknown name, and that case falls through
        // to Fail.
        if (auto wrap = ParseWrapName(name)) return *wrap;
        Fail(place, "unknown wrap mode \"" + name + "\" (repeat, clamp or mirror)");
    }

    // A picture named in the file, relative to it; each file is decoded once per document
    // however many textures use it.
    std::shared_ptr<const Image> LoadPicture(const std::string& file, const std::string& place, std::string* name) {
        // An empty name is refused before path arithmetic, which would otherwise name the scene's
        // own folder.
        if (file.empty()) Fail(place, "empty file name");
        std::filesystem::path p(file);
        // With an empty scene path, parent_path is empty too, and a relative name is left as
        // written.
        if (p.is_relative()) p = std::filesystem::path(path_).parent_path() / p;
        *name = p.lexically_normal().generic_string();  // "/" on every system
        auto known = images_.find(*name);
        if (known != images_.end()) return known->second;
        std::string why;
        auto image = LoadImage(*name, &why);
        if (!image) Fail(place, "picture \"" + *name + "\" does not load: " + why);
        // Only pictures that loaded are cached. A failure has already thrown on the line above.
        images_.emplace(*name, image);
        return image;
    }

    std::unique_ptr<module::PluginNode> ParseShader(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::object, "an object", place);
        CheckKeys(j, place, {"plugin", "parameters"});
        if (!j.contains("plugin")) Fail(place, "missing key \"plugin\"");
        const Json& p = j["plugin"];
        const std::string pplace = At(place, "plugin");
        const HPlugin* plugin = nullptr;
        // Integer and string are the only accepted forms of "plugin"; anything else is refused.
        if (p.is_number_integer()) {
            int32_t id = Integer(p, pplace, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            // The callbacks are optional, and an empty one leaves plugin null, which the next line
            // refuses.
            if (options_.plugin_by_id) plugin = options_.plugin_by_id(id);
            if (!plugin) Fail(pplace, "no plug-in of id " + std::to_string(id));
        } else if (p.is_string()) {
            std::string name = p.get<std::string>();
            if (options_.plugin_by_name) plugin = options_.plugin_by_name(name);
            if (!plugin) Fail(pplace, "no plug-in named \"" + name + "\"");
        } else {
            Fail(pplace, "expected a plug-in id or name" + Found(p));
        }
        // The type is checked again because the callbacks come from the caller's options and may
        // return any plug-in.
        if (plugin->type != module::kPluginShader) Fail(pplace, "plug-in \"" + plugin->name + "\" is not a shader");
        auto node = module::PluginNode::Create(handles_, *plugin);
        // A plug-in that fails to create a node is refused here, before any parameter is set on
        // it.
        if (!node) Fail(pplace, "plug-in \"" + plugin->name + "\" could not create a shader");
        if (j.contains("parameters")) ParseParameters(j["parameters"], At(place, "parameters"), *node);
        return node;
    }

    void ParseParameters(const Json& j, const std::string& place, module::PluginNode& node) {
        Expect(j, Json::value_t::object, "an object", place);
        const module::Description* description = node.plugin().description;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string here = At(place, it.key());
            const module::Parameter* param = nullptr;
            // A key made only of digits, with an optional leading minus, counts as an id as well
            // as a possible symbol.
            std::optional<int32_t> id = ParseId(it.key());
            // With a description, a numeric key is looked up by id and any other key by symbol.
            if (description) param = id ? description->FindById(*id) : description->FindBySymbol(it.key());
            // Without a description, only numeric keys get through, and their ids are not checked.
            // With a description, every key must name a parameter.
            if (!param && (description || !id)) Fail(here, "the plug-in has no parameter \"" + it.key() + "\"");
            // A described parameter converts the value to its declared type. An undescribed one
            // takes the type the JSON value suggests.
            Value value = param ? Convert(it.value(), here, param->dtype) : Guess(it.value(), here);
            DescId did{};
            // Every parameter set from a scene file is addressed at one level, by its id alone.
            did.depth = 1;
            did.level[0].id = param ? param->id : *id;
            // An undescribed parameter has no known type, so none is claimed.
            did.level[0].dtype = param ? param->dtype : module::kDtypeNone;
            if (!node.SetParameter(did, value)) Fail(here, "the value was refused by the parameter");
        }
    }

    static std::optional<int32_t> ParseId(const std::string& key) {
        // The ten-character limit keeps std::stoll within long long, so it cannot throw. For
        // example, "9999999999" passes the digit check but is refused for being out of int32
        // range.
        if (key.empty() || key.size() > 10) return std::nullopt;
        size_t start = key[0] == '-' ? 1 : 0;
        // A lone "-" has no digits and is not an id.
        if (start == key.size()) return std::nullopt;
        for (size_t i = start; i < key.size(); ++i)
            if (key[i] < '0' || key[i] > '9') return std::nullopt;
        long long v = std::stoll(key);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
        return int32_t(v);
    }

    Value Convert(const Json& j, const std::string& place, int32_t dtype) {
        switch (dtype) {
            case module::kDtypeReal: return Number(j, place);
            case module::kDtypeLong:
                return Integer(j, place, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            // Booleans are stored as int32 values of 1 or 0.
            case module::kDtypeBool: return int32_t(Boolean(j, place) ? 1 : 0);
            case module::kDtypeTime: return ReadTime(j, place, doc_->fps);
            case module::kDtypeVector: return Vector3(j, place);
            case module::kDtypeString: return Text(j, place);
            case module::kDtypeFilename: return FilePath{Text(j, place)};  // stored as written
            // Any parameter type not listed above is refused rather than guessed.
            default: Fail(place, "this parameter's type cannot be set from a scene file");
        }
    }

    // A parameter of a plug-in without a description: its type follows the JSON value.
    Value Guess(const Json& j, const std::string& place) {
        // The order matters: booleans are tested first, and integers before other numbers, so 3
        // becomes a long and 3.5 a real.
        if (j.is_boolean()) return int32_t(j.get<bool>() ? 1 : 0);
        if (j.is_number_integer()) return Convert(j, place, module::kDtypeLong);
        if (j.is_number()) return Number(j, place);
        if (j.is_string()) return j.get<std::string>();
        // A three-element array is a vector. A two-element one, such as [1, 2], falls through and
        // is read as a fraction of seconds.
        if (j.is_array() && j.size() == 3) return Vector3(j, place);
        // Every remaining value is tried as a time, and ReadTime refuses any that is not one.
        return ReadTime(j, place, doc_->fps);
    }

    void ParseObjects(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::array, "an array", place);
        for (size_t i = 0; i < j.size(); ++i) {
            std::string here = At(place, i);
            const Json& o = Expect(j[i], Json::value_t::object, "an object", here);
            // The kind must be known before any other key, because it decides which keys the
            // object accepts.
            if (!o.contains("kind")) Fail(here, "missing key \"kind\"");
            std::string kind = Text(o["kind"], At(here, "kind"));
            const KindSpec* kind_info = nullptr;
            for (const auto& k : Kinds())
                if (kind == k.name) kind_info = &k;
            if (!kind_info) Fail(At(here, "kind"), "unknown object kind \"" + kind + "\"");
            doc_->objects.push_back(ParseObject(o, here, *kind_info, true));
            // ParseObject only records a glTF path. Its meshes are appended here, once the object
            // is the document's last, so they follow their parent directly.
            if (!pending_gltf_.empty()) AppendGltf(*doc_->objects.back(), At(here, "file"));
        }
    }

    // The meshes of a glTF file named by a mesh object, as its children right after it.
    void AppendGltf(Object& parent, const std::string& place) {
        // The move leaves pending_gltf_ valid but unspecified. The clear makes it empty, so the
        // next object does not append this file again.
        std::string file = std::move(pending_gltf_), why;
        pending_gltf_.clear();
        // Materials are built for the glTF meshes only when the load's filter includes them.
        if (!AppendGltfMeshes(handles_, *doc_, parent, file, (options_.filter & kLoadMaterials) != 0, &why))
            Fail(place, "mesh \"" + file + "\" does not load: " + why);
    }

    std::unique_ptr<Object> ParseObject(const Json& o, const std::string& place, const KindSpec& kind_info,
                                        bool with_kind) {
        auto object = CreateObject(handles_, kind_info.type);
        // With with_kind false, the object is the editor camera. A "kind" key is then not skipped
        // and is refused as unknown.
        object->name = with_kind ? ObjectTypeName(kind_info.type) : "Editor Camera";
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string& key = it.key();
            const Json& v = it.value();
            const std::string here = At(place, key);
            // The kind was already read by ParseObjects, so it is skipped here.
            if (key == "kind" && with_kind) continue;
            if (key == "comment") {
                Text(v, here);
                continue;
            }
            if (key == "name") {
                object->name = Text(v, here);
                continue;
            }
            if (key == "position") {
                object->position = Vector3(v, here);
                continue;
            }
            if (key == "rotation") {
                object->rotation = Vector3(v, here);
                continue;
            }
            if (key == "animation") {
                ParseAnimation(v, here, kind_info, *object);
                continue;
            }
            // Kind parameters are tried after the shared keys, and their values are checked with
            // the parameter's sign.
            if (const ParamSpec* p = FindParam(kind_info, key)) {
                object->data.data.SetReal(p->id, Number(v, here, p->sign));
                continue;
            }
            if (kind_info.has_material && key == "material") {
                // When the filter leaves out materials, the name is neither read nor looked up, so
                // an unknown name passes.
                if (options_.filter & kLoadMaterials) object->material = FindMaterial(Text(v, here), here);
                continue;
            }
            if ((kind_info.type == kPointLight || kind_info.type == kDistantLight) && key == "color") {
                object->data.data.SetVector(kLightColor, Colour(v, here));
                continue;
            }
            if ((kind_info.type == kPointLight || kind_info.type == kDistantLight) && key == "shadows") {
                object->data.data.SetBool(kLightShadows, Boolean(v, here));
                continue;
            }
            if (kind_info.type == kBox && key == "size") {
                object->data.data.SetVector(kBoxSize, Vector3(v, here, Sign::Positive));
                continue;
            }
            if (kind_info.type == kMesh && key == "file") {
                const std::string file = Text(v, here);
                // Only paths ending in .gltf or .glb, on objects that carry a kind, go the glTF
                // route. Any other file is read as an OBJ mesh right away.
                if (with_kind && IsGltfPath(file))
                    pending_gltf_ = MeshPath(file, here);  // its objects follow this one
                else
                    object->mesh = LoadMesh(file, here);
                continue;
            }
            Fail(here, std::string("unknown key for a ") + kind_info.name);
        }
        // A mesh object needs either an OBJ mesh or a pending glTF file. Other kinds never set a
        // mesh, so the test is limited to kMesh.
        if (kind_info.type == kMesh && !object->mesh && pending_gltf_.empty()) Fail(place, "missing key \"file\"");
        // The matrix is built after every key, so position and rotation may appear in any order.
        // Animation channels do not change it.
        object->mg = MakeMatrix(object->position, object->rotation);
        return object;
    }

    static const ParamSpec* FindParam(const KindSpec& kind_info, const std::string& key) {
        for (const auto& p : kind_info.params)
            if (key == p.key) return &p;
        return nullptr;
    }

    Material* FindMaterial(const std::string& name, const std::string& place) {
        auto found = material_by_name_.find(name);
        // Materials are always parsed before objects, so this lookup sees every material the file
        // lists.
        if (found == material_by_name_.end()) Fail(place, "no material named \"" + name + "\"");
        return found->second;
    }

    // A mesh file's path: relative to the scene file.
    std::string MeshPath(const std::string& file, const std::string& place) const {
        if (file.empty()) Fail(place, "empty file name");
        std::filesystem::path p(file);
        // Unlike picture names, the result is not normalised, so caching relies on file identity
        // instead of the text.
        if (p.is_relative()) p = std::filesystem::path(path_).parent_path() / p;
        return p.generic_string();  // named with / on every system, as pictures are
    }

    std::shared_ptr<const Mesh> LoadMesh(const std::string& file, const std::string& place) {
        std::filesystem::path p(MeshPath(file, place));
        // A file that several objects name is read once per load and its mesh shared. Another
        // load reads it again: the file may have changed in between.
        const std::string identity = core::FileIdentity(p.string());
        // With an empty identity, the file is neither looked up nor stored, so each object that
        // names it reads it again.
        if (!identity.empty()) {
            auto known = mesh_by_file_.find(identity);
            if (known != mesh_by_file_.end()) return known->second;
        }
        std::string why;
        auto mesh = LoadObjMesh(p.string(), &why);
        if (!mesh) Fail(place, "mesh \"" + p.string() + "\" does not load: " + why);
        if (!identity.empty()) mesh_by_file_.emplace(identity, mesh);
        return mesh;
    }

    void ParseAnimation(const Json& j, const std::string& place, const KindSpec& kind_info, Object& object) {
        Expect(j, Json::value_t::object, "an object", place);
        // The six transform channels accept any sign. Parameter channels take the sign of their
        // parameter.
        static const std::pair<const char*, Channel::Target> kTransform[] = {
            {"position.x", Channel::Target::PositionX}, {"position.y", Channel::Target::PositionY},
            {"position.z", Channel::Target::PositionZ}, {"rotation.h", Channel::Target::RotationH},
            {"rotation.p", Channel::Target::RotationP}, {"rotation.b", Channel::Target::RotationB},
        };
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string here = At(place, it.key());
            Channel channel;
            Sign sign = Sign::Any;
            bool known = false;
            // Transform names never match a parameter key, so a key is either a transform channel
            // or a parameter channel, never both.
            for (const auto& [name, target] : kTransform) {
                if (it.key() == name) {
                    channel.target = target;
                    known = true;
                }
            }
            if (!known) {
                const ParamSpec* p = FindParam(kind_info, it.key());
                if (!p)
                    Fail(here, std::string("a ") + kind_info.name + " has no animated channel \"" + it.key() + "\"");
                channel.target = Channel::Target::Parameter;
                channel.param = p->id;
                sign = p->sign;
            }
            channel.track = ParseTrack(it.value(), here, sign);
            // Each key of the animation object adds one channel in the order the keys are
            // iterated.
            object.animation.push_back(std::move(channel));
        }
    }

    Track ParseTrack(const Json& j, const std::string& place, Sign sign) {
        Expect(j, Json::value_t::array, "an array of [time, value] keys", place);
        Track track;
        std::vector<std::string> places;
        for (size_t i = 0; i < j.size(); ++i) {
            std::string here = At(place, i);
            const Json& k = j[i];
            if (!k.is_array() || k.size() != 2) Fail(here, "expected a key [time, value]");
            // Times are turned into seconds as they are read, so keys in different forms compare
            // on one scale.
            track.keys.push_back({Seconds(ReadTime(k[0], At(here, 0), doc_->fps)), Number(k[1], At(here, 1), sign)});
        }
        // The keys are sorted through an index array so that a failure can name a duplicate by its
        // index in the file. With times [2, 1, 2], the order is [1, 0, 2], and key 2 fails because
        // it matches key 0.
        std::vector<size_t> order(track.keys.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The stable sort keeps keys with equal times in file order, so the later one in the file
        // is the one reported.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return track.keys[a].time < track.keys[b].time; });
        std::vector<Keyframe> sorted;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && track.keys[order[i]].time == track.keys[order[i - 1]].time)
                Fail(At(place, order[i]), "a second key at the same time");
            sorted.push_back(track.keys[order[i]]);
        }
        track.keys = std::move(sorted);
        return track;
    }

    void ParseView(const Json& j, const std::string& place) {
        Expect(j, Json::value_t::object, "an object", place);
        CheckKeys(j, place, {"scene_camera", "editor_camera"});
        BaseDraw& view = *doc_->render_view;
        if (j.contains("editor_camera")) {
            const Json& e = j["editor_camera"];
            const std::string here = At(place, "editor_camera");
            if (e.is_null()) {
                // Null removes the editor camera altogether.
                view.editor_camera.reset();
            } else {
                Expect(e, Json::value_t::object, "an object or null", here);
                auto camera = ParseObject(e, here, SpecOf(kCamera), false);
                // An editor camera without a "position" keeps the position of the camera it
                // replaces.
                if (!e.contains("position")) camera->position = view.editor_camera->position;
                // The matrix is rebuilt because ParseObject built it before the position was
                // copied.
                camera->mg = MakeMatrix(camera->position, camera->rotation);
                view.editor_camera = std::move(camera);
            }
        }
        if (j.contains("scene_camera") && !j["scene_camera"].is_null()) {
            const std::string here = At(place, "scene_camera");
            std::string name = Text(j["scene_camera"], here);
            // Without objects loaded, the name is still checked as text but is not resolved.
            if (options_.filter & kLoadObjects) {
                Object* found = nullptr;
                // The first object with the name wins, since names need not be unique.
                for (const auto& o : doc_->objects)
                    if (o->name == name) {
                        found = o.get();
                        break;
                    }
                if (!found) Fail(here, "no object named \"" + name + "\"");
                if (found->object_type() != kCamera) Fail(here, "object \"" + name + "\" is not a camera");
                // This is a raw pointer into an object the document owns.
                view.scene_camera = found;
            }
        }
    }

    HandleRegistry& handles_;
    std::string path_;
    // This is a reference: the caller's options must outlive the loader.
    const LoadOptions& options_;
    std::unique_ptr<Document> doc_;
    // Objects find their materials by name: a file with many of both loads in linear time.
    std::unordered_map<std::string, Material*> material_by_name_;
    std::string pending_gltf_;  // a glTF file named by the object being parsed
    // Pictures by their file name as resolved.
    std::unordered_map<std::string, std::shared_ptr<const Image>> images_;
    // Meshes read by this load, by core::FileIdentity of their files.
    std::unordered_map<std::string, std::shared_ptr<const Mesh>> mesh_by_file_;
};

}  // namespace

std::unique_ptr<Document> LoadSceneText(HandleRegistry& handles, const std::string& text, const std::string& path,
                                        const LoadOptions& options, std::string* error) {
    // A null `error` is pointed at a local string, so the code below can always write through it.
    std::string ignored;
    if (!error) error = &ignored;
    // Messages for text that has no path are named "<scene>".
    const std::string name = path.empty() ? std::string("<scene>") : path;
    try {
        // glTF is detected either by its binary magic or by the path's extension, so a .glb file
        // under any name still loads as glTF.
        if (IsGlbData(text) || IsGltfPath(path)) return LoadGltfDocument(handles, text, path, options);
        Loader loader(handles, path, options);
        // json::Parse throws on malformed text. The catch blocks below turn that, and each Loader
        // fault, into the error line.
        return loader.Load(json::Parse(text));
    } catch (const json::Fault& fault) {
        *error = json::Describe(name, fault);
    } catch (const std::bad_alloc&) {
        *error = json::Describe(name, {"", "out of memory"});
    } catch (const std::exception& e) {
        *error = json::Describe(name, {"", e.what()});
    }
    // This is reached only after a catch, with *error already set.
    return nullptr;
}

std::unique_ptr<Document> LoadScene(HandleRegistry& handles, const std::string& path, const LoadOptions& options,
                                    std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // An empty path is refused before any file access.
    if (path.empty()) {
        *error = "<scene>: no file name";
        return nullptr;
    }
    std::string text, why;
    // The size cap follows the extension: 256 MiB for .gltf and .glb, and 64 MiB for anything
    // else, even when the data turns out to be glTF.
    if (!core::ReadRegularFile(path, IsGltfPath(path) ? kMaxGltfFileBytes : kMaxSceneFileBytes, text, why)) {
        *error = path + ": " + why;
        return nullptr;
    }
    // The path is passed on so that relative names in the file resolve against its folder.
    return LoadSceneText(handles, text, path, options, error);
}

}  // namespace rh::scene
