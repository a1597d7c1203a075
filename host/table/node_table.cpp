// The Nodes family: parameters and the plug-in instance of any node the module holds.
#include "core/node.h"
#include "module/plugin_node.h"
#include "table/checks.h"
#include "table/families.h"
#include "table/seam_types.h"

namespace rh::table {

namespace {

// A DescID the host can read: one to three levels.
bool ValidId(const HDescID* id, const char* slot) {
    // A null id is reported and refused, and the caller then returns its failure value without
    // touching the node.
    if (!id) {
        ReportViolation(slot, "null DescID");
        return false;
    }
    // Depth counts the filled levels. A depth of 0 or 4, for example, is refused, and the number
    // appears in the message.
    if (id->depth < 1 || id->depth > 3) {
        ReportViolation(slot, "DescID of depth " + std::to_string(id->depth));
        return false;
    }
    return true;
}

HContainer* GetDataInstance(HNode* node) {
    // A handle that fails Checked comes back null, so a bad node yields a null container rather
    // than a dereference.
    HNode* n = Checked(node, Kind::Node, "node.get_data_instance");
    return n ? &n->data : nullptr;
}

void* GetNodeData(HNode* node, int32_t index) {
    HNode* n = Checked(node, Kind::Node, "node.get_node_data");
    auto* plugin_node = dynamic_cast<module::PluginNode*>(n);
    // Only a PluginNode carries a module instance, and only index 0 is served. Any other node or
    // index gives null.
    return plugin_node && index == 0 ? plugin_node->instance() : nullptr;
}

HBool GetParameter(HNode* node, const HDescID* id, HGeData* out, int32_t /*flags*/) {
    HNode* n = Checked(node, Kind::Node, "node.get_parameter");
    HGeData* o = Checked(out, Kind::GeData, "node.get_parameter");
    // Both handles are checked before the test, so a bad node and a bad output are each reported.
    // The id is checked only when both pass.
    if (!n || !o || !ValidId(id, "node.get_parameter")) return 0;
    Value v;
    // The value lands in a local first, so the output keeps its old value when the node has no
    // such parameter.
    if (!n->GetParameter(*ToHost(id), v)) return 0;
    o->value = std::move(v);
    return 1;
}

HBool SetParameter(HNode* node, const HDescID* id, const HGeData* value, int32_t /*flags*/) {
    // Writes are limited to the setup thread. From any other thread the call is refused before any
    // handle is examined.
    if (!CheckThread("node.set_parameter", ThreadTag::SetupThread)) return 0;
    HNode* n = Checked(node, Kind::Node, "node.set_parameter");
    const HGeData* v = Checked(value, Kind::GeData, "node.set_parameter");
    if (!n || !v || !ValidId(id, "node.set_parameter")) return 0;
    return n->SetParameter(*ToHost(id), v->value);
}

void Free(HNode* node) {
    if (!CheckThread("node.free", ThreadTag::SetupThread)) return;
    HNode* n = Checked(node, Kind::Node, "node.free", true);
    if (!n) return;
    const bool plugin_node = dynamic_cast<module::PluginNode*>(n) != nullptr;
    // A node that has an owner is refused and left alive; only an unowned node may be deleted
    // here.
    if (n->owner) {
        ReportViolation("node.free", std::string("the ") + NodeKindName(n->node_kind) + " belongs to a " +
                                         NodeKindName(n->owner->node_kind));
        return;
    }
    // Of the unowned nodes, only documents and plugin nodes may be freed. Any other kind is
    // reported as belonging to its document.
    if (n->node_kind != NodeKind::Document && !plugin_node) {
        ReportViolation("node.free", std::string("the ") + NodeKindName(n->node_kind) + " belongs to its document");
        return;
    }
    delete n;  // a document takes everything in it along
}

int32_t GetType(HNode* node) {
    HNode* n = Checked(node, Kind::Node, "node.get_type");
    // 0 stands for a bad handle.
    return n ? n->type : 0;
}

// C++20 designated initializers must follow declaration order, so these slots keep HNodeTable's
// member order.
const HNodeTable kTable = {
    .size = sizeof(HNodeTable),
    .get_data_instance = GetDataInstance,
    .get_node_data = GetNodeData,
    .get_parameter = GetParameter,
    .set_parameter = SetParameter,
    .free = Free,
    .get_type = GetType,
};

}  // namespace

const HNodeTable* NodeTable() { return &kTable; }

}  // namespace rh::table
