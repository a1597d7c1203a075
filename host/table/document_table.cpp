// Documents and objects: loading scene files, time, evaluation, render settings and views.
#include <cmath>
#include <cstdio>

#include <string>

#include "core/node.h"
#include "core/printable.h"
#include "scene/loader.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"
#include "table/seam_types.h"

namespace rh::table {

namespace {

// CheckNode checks both liveness and node kind, so the cast only ever sees a Document node, or
// null.
scene::Document* DocumentOf(const HNode* handle, const char* slot) {
    return static_cast<scene::Document*>(CheckNode(handle, NodeKind::Document, slot));
}

HNode* Load(const HFilename* file, int32_t scenefilter, HThread* thread) {
    // The thread is checked first; on a wrong thread no handle is looked at and nothing loads.
    if (!CheckThread("document.load", ThreadTag::SetupThread)) return nullptr;
    const HFilename* name = Checked(file, Kind::Filename, "document.load");
    // A non-null thread handle is only checked and reported; the load goes on even when it is bad.
    if (thread) CheckHandle(thread, Kind::Thread, "document.load", true);
    if (!name) return nullptr;
    Host& host = CurrentHost();
    std::string error;
    auto doc = host.LoadScene(name->path, &error, scenefilter);
    if (!doc) {
        // On the console for whoever watches it (tests, a command's echo), and on stderr.
        host.console().Print(error);
        std::fprintf(stderr, "renderhost: %s\n", core::Printable(error, core::kMessageLength).c_str());
        return nullptr;
    }
    // release hands the document to the caller as a node handle; the unique_ptr no longer frees
    // it.
    return doc.release();
}

void GetTime(HNode* handle, HTime* out) {
    scene::Document* doc = DocumentOf(handle, "document.get_time");
    // A bad document still gets the neutral time 0/1 written when out is usable.
    if (!out) {
        ReportViolation("document.get_time", "null out");
        return;
    }
    *out = doc ? ToSeam(doc->time) : HTime{0.0, 1.0};
}

void SetTime(HNode* handle, const HTime* t) {
    if (!CheckThread("document.set_time", ThreadTag::SetupThread)) return;
    scene::Document* doc = DocumentOf(handle, "document.set_time");
    if (!doc) return;
    if (!t) {
        ReportViolation("document.set_time", "null time");
        return;
    }
    // Rejects NaN and infinity as well as a zero denominator, for example {1, 0} or {NaN, 1}, and
    // leaves the document's time unchanged.
    if (!std::isfinite(t->num) || !std::isfinite(t->den) || t->den == 0.0) {
        ReportViolation("document.set_time", "not a usable time (zero denominator or not finite)");
        return;
    }
    doc->time = ToHost(*t);
}

// The unnamed flags and the count are accepted but unused; evaluation is doc->ExecutePasses alone.
HBool ExecutePasses(HNode* handle, HThread* thread, HBool, HBool, HBool, int32_t) {
    if (!CheckThread("document.execute_passes", ThreadTag::SetupThread)) return 0;
    scene::Document* doc = DocumentOf(handle, "document.execute_passes");
    if (thread) CheckHandle(thread, Kind::Thread, "document.execute_passes", true);
    // False both for a bad handle and when ExecutePasses itself answers false.
    return doc && doc->ExecutePasses();
}

HNode* GetActiveRenderData(HNode* handle) {
    scene::Document* doc = DocumentOf(handle, "document.get_active_render_data");
    // Unlike its neighbours this slot has no thread check; it only reads the document's render
    // data pointer.
    return doc ? doc->render_data.get() : nullptr;
}

HNode* GetRenderBaseDraw(HNode* handle) {
    if (!CheckThread("document.get_render_base_draw", ThreadTag::SetupThread)) return nullptr;
    scene::Document* doc = DocumentOf(handle, "document.get_render_base_draw");
    return doc ? doc->render_view.get() : nullptr;
}

HNode* GetSceneCamera(HNode* basedraw, HNode* doc_handle) {
    if (!CheckThread("document.get_scene_camera", ThreadTag::SetupThread)) return nullptr;
    const char* slot = "document.get_scene_camera";
    auto* view = static_cast<scene::BaseDraw*>(CheckNode(basedraw, NodeKind::BaseDraw, slot));
    // The document is optional. When it is given, the view must be that document's render view.
    auto* doc = static_cast<scene::Document*>(CheckNode(doc_handle, NodeKind::Document, slot, true));
    if (!view) return nullptr;
    // A null document skips the ownership check; a bad one is reported by CheckNode and then
    // skipped the same way.
    if (doc && doc->render_view.get() != view) {
        ReportViolation(slot, "the view belongs to another document");
        return nullptr;
    }
    return view->scene_camera;
}

HNode* GetEditorCamera(HNode* basedraw) {
    if (!CheckThread("document.get_editor_camera", ThreadTag::SetupThread)) return nullptr;
    auto* view = static_cast<scene::BaseDraw*>(CheckNode(basedraw, NodeKind::BaseDraw, "document.get_editor_camera"));
    return view ? view->editor_camera.get() : nullptr;
}

// Called for every shading sample from all render threads: after the handle check it only
// reads the matrix, which changes on the set-up thread alone (execute_passes).
void GetMg(HNode* handle, HMatrix* out) {
    // A failed check still writes the neutral matrix below, so out is never left as it was.
    auto* object = static_cast<scene::Object*>(CheckNode(handle, NodeKind::Object, "document.get_mg"));
    if (!out) {
        ReportViolation("document.get_mg", "null out");
        return;
    }
    *out = object ? ToSeam(object->mg) : HMatrix{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

const HDocumentTable kTable = {
    .size = sizeof(HDocumentTable),
    .load = Load,
    .get_time = GetTime,
    .set_time = SetTime,
    .execute_passes = ExecutePasses,
    .get_active_render_data = GetActiveRenderData,
    .get_render_base_draw = GetRenderBaseDraw,
    .get_scene_camera = GetSceneCamera,
    .get_editor_camera = GetEditorCamera,
    .get_mg = GetMg,
};

}  // namespace

const HDocumentTable* DocumentTable() { return &kTable; }

}  // namespace rh::table
