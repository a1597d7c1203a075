// Feeds arbitrary bytes to the scene loader; a loaded document is then cloned and evaluated.
// Relative mesh and picture paths resolve in the fixtures folder so that real OBJ files and
// pictures (../textures/) get loaded too. Bytes that begin as a binary glTF file, or hold an
// "asset" key, are read as glTF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/scene_stub_plugin.h"
#include "scene/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rh::HandleRegistry handles;
    static rh::test::StubShaderPlugin stub;
    rh::scene::LoadOptions options;
    options.filter = size > 0 ? (data[0] & 3) : 3;
    options.plugin_by_id = [](int32_t id) -> const HPlugin* {
        if (id == stub.plugin.id) return &stub.plugin;
        return id == stub.video_post.id ? &stub.video_post : nullptr;
    };
    options.plugin_by_name = [](const std::string& name) -> const HPlugin* {
        return name == stub.plugin.name ? &stub.plugin : nullptr;
    };
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* name = VORN_FUZZ_SCENE_DIR "/fuzz.scene.json";
    if (text.compare(0, 4, "glTF") == 0)
        name = VORN_FUZZ_SCENE_DIR "/fuzz.glb";
    else if (text.find("\"asset\"") != std::string::npos)
        name = VORN_FUZZ_SCENE_DIR "/fuzz.gltf";
    std::string error;
    auto doc = rh::scene::LoadSceneText(handles, text, name, options, &error);
    if (!doc) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    for (double t : {-1.0, 0.0, 0.5, 1e9}) {
        doc->time = rh::Time{t, 1.0};
        doc->ExecutePasses();
    }
    auto copy = doc->Clone();
    if (copy) copy->ExecutePasses();
    (void)doc->RenderCamera();
    return 0;
}
