/*
 * Turns failed handle and thread checks into entries in the current host's violation log, each
 * naming the slot. The calling slot then passes on a neutral result, false or null. CheckThread
 * compares the calling thread's role with the slot's tag. ReportBadHandle tells an allowed null
 * from a dead or wrongly kinded handle. ReportWrongNode names both node kinds, with articles, when
 * a live node has the wrong kind.
 */
#include "table/checks.h"

#include <cstring>

#include "core/thread_role.h"

#include "table/current_host.h"
#include "table/host.h"

namespace rh::table {

void ReportViolation(const char* slot, const std::string& what) { CurrentHost().violations().Report(slot, what); }

// A main thread passes every tag. A render set-up thread passes SetupThread only, and a module
// thread passes MainOrOwnThread only.
bool CheckThread(const char* slot, ThreadTag tag) {
    using core::ThreadRole;
    const ThreadRole role = core::CurrentThreadRole();
    switch (tag) {
        case ThreadTag::MainThread:
            if (role == ThreadRole::Main) return true;
            ReportViolation(slot, std::string("called on ") + core::ThreadRoleName(role) + ", not on a main thread");
            return false;
        case ThreadTag::SetupThread:
            if (role == ThreadRole::Main || role == ThreadRole::RenderSetup) return true;
            ReportViolation(slot, std::string("called on ") + core::ThreadRoleName(role) +
                                      ", not on a thread that sets a render up");
            return false;
        case ThreadTag::MainOrOwnThread:
            if (role == ThreadRole::Main || role == ThreadRole::ModuleThread) return true;
            ReportViolation(slot, std::string("called on ") + core::ThreadRoleName(role) +
                                      ", not on a main thread or a module thread");
            return false;
    }
    // Reached only for a tag value outside the enum; it fails without a report.
    return false;
}

// Called only after the lookup failed, so any non-null handle here is reported as not live.
const Tracked* ReportBadHandle(const void* handle, Kind kind, const char* slot, bool may_be_null) {
    if (handle == nullptr) {
        if (!may_be_null) ReportViolation(slot, std::string("null ") + KindName(kind));
        return nullptr;
    }
    ReportViolation(slot, std::string("not a live ") + KindName(kind));
    return nullptr;
}

namespace {

std::string WithArticle(const char* noun) {
    size_t n = std::strlen(noun);
    if (n > 0 && noun[n - 1] == 's') return noun;  // "render settings"
    // Only a leading lowercase vowel picks "an": "object" gives "an object", "material" gives "a
    // material".
    return std::string(std::strchr("aeiou", noun[0]) ? "an " : "a ") + noun;
}

}  // namespace

HNode* ReportWrongNode(const HNode& node, NodeKind kind, const char* slot) {
    // Only RenderData takes "are", to agree with the plural name that WithArticle leaves without
    // an article.
    ReportViolation(slot, WithArticle(NodeKindName(node.node_kind)) + " where " + WithArticle(NodeKindName(kind)) +
                              (kind == NodeKind::RenderData ? " are" : " is") + " needed");
    return nullptr;
}

}  // namespace rh::table
