// Documents and objects: loading scene files, time, evaluation, render settings and views.
#include <cmath>
#include <cstdio>

#include <cstring>
#include <string>

#include "core/node.h"
#include "scene/loader.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

std::string WithArticle(const char* noun) {
    size_t n = std::strlen(noun);
    if (n > 0 && noun[n - 1] == 's') return noun;  // "render settings"
    return std::string(std::strchr("aeiou", noun[0]) ? "an " : "a ") + noun;
}

// The node behind `handle` when it is live and of `kind`; a violation otherwise.
HNode* NodeOf(const HNode* handle, NodeKind kind, const char* slot, bool may_be_null = false) {
    HNode* node = Checked(handle, Kind::Node, slot, may_be_null);
    if (node && node->node_kind != kind) {
        ReportViolation(slot, WithArticle(NodeKindName(node->node_kind)) + " where " + WithArticle(NodeKindName(kind)) + " is needed");
        return nullptr;
    }
    return node;
}

scene::Document* DocumentOf(const HNode* handle, const char* slot) {
    return static_cast<scene::Document*>(NodeOf(handle, NodeKind::Document, slot));
}

// Shader plug-ins named in scene files are looked up among the registered plug-ins.
scene::LoadOptions RegistryLookups(int32_t filter) {
    scene::LoadOptions options;
    options.filter = filter;
    options.plugin_by_id = [](int32_t id) -> const HPlugin* {
        const HPluginTable* plugins = PluginTable ? PluginTable() : nullptr;
        return plugins && plugins->find ? plugins->find(id, PLUGINTYPE_SHADER) : nullptr;
    };
    return options;
}

HNode* Load(const HFilename* file, int32_t scenefilter, HThread* thread) {
    const HFilename* name = Checked(file, Kind::Filename, "document.load");
    if (thread) CheckHandle(thread, Kind::Thread, "document.load", true);
    if (!name) return nullptr;
    std::string error;
    auto doc = scene::LoadScene(name->path, RegistryLookups(scenefilter), &error);
    if (!doc) {
        std::fprintf(stderr, "renderhost: %s\n", error.c_str());
        return nullptr;
    }
    return doc.release();
}

void GetTime(HNode* handle, HTime* out) {
    scene::Document* doc = DocumentOf(handle, "document.get_time");
    if (!out) {
        ReportViolation("document.get_time", "null out");
        return;
    }
    *out = doc ? doc->time : HTime{0.0, 1.0};
}

void SetTime(HNode* handle, const HTime* t) {
    scene::Document* doc = DocumentOf(handle, "document.set_time");
    if (!doc) return;
    if (!t) {
        ReportViolation("document.set_time", "null time");
        return;
    }
    if (!std::isfinite(t->num) || !std::isfinite(t->den) || t->den == 0.0) {
        ReportViolation("document.set_time", "not a usable time (zero denominator or not finite)");
        return;
    }
    doc->time = *t;
}

HBool ExecutePasses(HNode* handle, HThread* thread, HBool, HBool, HBool, int32_t) {
    scene::Document* doc = DocumentOf(handle, "document.execute_passes");
    if (thread) CheckHandle(thread, Kind::Thread, "document.execute_passes", true);
    return doc && doc->ExecutePasses();
}

HNode* GetActiveRenderData(HNode* handle) {
    scene::Document* doc = DocumentOf(handle, "document.get_active_render_data");
    return doc ? doc->render_data.get() : nullptr;
}

HNode* GetRenderBaseDraw(HNode* handle) {
    scene::Document* doc = DocumentOf(handle, "document.get_render_base_draw");
    return doc ? doc->render_view.get() : nullptr;
}

HNode* GetSceneCamera(HNode* basedraw, HNode* doc_handle) {
    const char* slot = "document.get_scene_camera";
    auto* view = static_cast<scene::BaseDraw*>(NodeOf(basedraw, NodeKind::BaseDraw, slot));
    auto* doc = static_cast<scene::Document*>(NodeOf(doc_handle, NodeKind::Document, slot, true));
    if (!view) return nullptr;
    if (doc && doc->render_view.get() != view) {
        ReportViolation(slot, "the view belongs to another document");
        return nullptr;
    }
    return view->scene_camera;
}

HNode* GetEditorCamera(HNode* basedraw) {
    auto* view = static_cast<scene::BaseDraw*>(NodeOf(basedraw, NodeKind::BaseDraw, "document.get_editor_camera"));
    return view ? view->editor_camera.get() : nullptr;
}

// Called for every shading sample from all render threads: after the handle check it only
// reads the matrix, which changes on the set-up thread alone (execute_passes).
void GetMg(HNode* handle, HMatrix* out) {
    auto* object = static_cast<scene::Object*>(NodeOf(handle, NodeKind::Object, "document.get_mg"));
    if (!out) {
        ReportViolation("document.get_mg", "null out");
        return;
    }
    *out = object ? object->mg : HMatrix{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

}  // namespace

const HDocumentTable* DocumentTable() {
    static const HDocumentTable table = {
        sizeof(HDocumentTable), Load, GetTime, SetTime, ExecutePasses, GetActiveRenderData, GetRenderBaseDraw,
        GetSceneCamera, GetEditorCamera, GetMg,
    };
    return &table;
}

}  // namespace rh::table
