// Video posts: allocation by plug-in id and insertion into render settings.
#include <algorithm>

#include <cstring>
#include <string>

#include "core/node.h"
#include "module/registry.h"
#include "scene/scene.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

std::string WithArticle(const char* noun) {
    size_t n = std::strlen(noun);
    if (n > 0 && noun[n - 1] == 's') return noun;  // "render settings"
    return std::string(std::strchr("aeiou", noun[0]) ? "an " : "a ") + noun;
}

HNode* Alloc(int32_t id) {
    const HPlugin* plugin = module::Registry().plugins().Find(id, PLUGINTYPE_VIDEOPOST);
    if (!plugin) return nullptr;
    return module::PluginNode::Create(*plugin).release();  // the caller's until inserted
}

void Insert(HNode* renderdata, HNode* vp, HNode* pred) {
    const char* slot = "videopost.insert";
    HNode* rd_node = Checked(renderdata, Kind::Node, slot);
    HNode* vp_node = Checked(vp, Kind::Node, slot);
    HNode* pred_node = Checked(pred, Kind::Node, slot, true);
    if (!rd_node || !vp_node || (pred && !pred_node)) return;
    if (rd_node->node_kind != NodeKind::RenderData) {
        ReportViolation(slot, WithArticle(NodeKindName(rd_node->node_kind)) + " where render settings are needed");
        return;
    }
    if (vp_node->node_kind != NodeKind::VideoPost) {
        ReportViolation(slot, WithArticle(NodeKindName(vp_node->node_kind)) + " where a video post is needed");
        return;
    }
    auto& list = static_cast<scene::RenderData*>(rd_node)->videoposts;
    auto held = [&](const HNode* node) {
        return std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == node; });
    };
    if (held(vp_node) != list.end()) {
        ReportViolation(slot, "the video post is in these render settings already");
        return;
    }
    auto at = list.begin();
    if (pred_node) {
        auto found = held(pred_node);
        // Taken all the same, first, so that the node the caller gave away is not lost.
        if (found == list.end()) ReportViolation(slot, "the predecessor is not in these render settings");
        else at = found + 1;
    }
    list.insert(at, std::unique_ptr<module::PluginNode>(static_cast<module::PluginNode*>(vp_node)));
    vp_node->owner = rd_node;  // the render settings free it now; node.free must refuse
}

}  // namespace

const HVideoPostTable* VideoPostTable() {
    static const HVideoPostTable table = {sizeof(HVideoPostTable), Alloc, Insert};
    return &table;
}

}  // namespace rh::table
