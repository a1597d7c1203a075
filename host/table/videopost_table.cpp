// Video posts: allocation by plug-in id and insertion into render settings.
#include <algorithm>

#include <string>

#include "core/node.h"
#include "scene/scene.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

HNode* Alloc(int32_t id) {
    if (!CheckThread("videopost.alloc", ThreadTag::SetupThread)) return nullptr;
    Host& host = CurrentHost();
    const HPlugin* plugin = host.plugins().Find(id, PLUGINTYPE_VIDEOPOST);
    if (!plugin) return nullptr;
    return module::PluginNode::Create(host.handles(), *plugin).release();  // the caller's until inserted
}

void Insert(HNode* renderdata, HNode* vp, HNode* pred) {
    if (!CheckThread("videopost.insert", ThreadTag::SetupThread)) return;
    const char* slot = "videopost.insert";
    HNode* rd_node = CheckNode(renderdata, NodeKind::RenderData, slot);
    HNode* vp_node = CheckNode(vp, NodeKind::VideoPost, slot);
    HNode* pred_node = Checked(pred, Kind::Node, slot, true);
    if (!rd_node || !vp_node || (pred && !pred_node)) return;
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
        if (found == list.end())
            ReportViolation(slot, "the predecessor is not in these render settings");
        else
            at = found + 1;
    }
    list.insert(at, std::unique_ptr<module::PluginNode>(static_cast<module::PluginNode*>(vp_node)));
    vp_node->owner = rd_node;  // the render settings free it now; node.free must refuse
}

const HVideoPostTable kTable = {
    .size = sizeof(HVideoPostTable),
    .alloc = Alloc,
    .insert = Insert,
};

}  // namespace

const HVideoPostTable* VideoPostTable() { return &kTable; }

}  // namespace rh::table
