#include "table/checks.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace rh::table {

namespace {

struct ViolationLog {
    std::mutex mutex;
    std::vector<std::string> entries;
};

ViolationLog& Log() {
    static ViolationLog* log = new ViolationLog;
    return *log;
}

}  // namespace

void ReportViolation(const char* slot, const std::string& what) {
    std::string line = std::string(slot) + ": " + what;
    std::fprintf(stderr, "renderhost: bad call: %s\n", line.c_str());
    std::lock_guard lock(Log().mutex);
    Log().entries.push_back(std::move(line));
}

size_t ViolationCount() {
    std::lock_guard lock(Log().mutex);
    return Log().entries.size();
}

std::vector<std::string> Violations() {
    std::lock_guard lock(Log().mutex);
    return Log().entries;
}

void ClearViolations() {
    std::lock_guard lock(Log().mutex);
    Log().entries.clear();
}

const Tracked* CheckHandle(const void* handle, Kind kind, const char* slot, bool may_be_null) {
    if (handle == nullptr) {
        if (!may_be_null) ReportViolation(slot, std::string("null ") + KindName(kind));
        return nullptr;
    }
    const Tracked* object = Handles().Find(handle, kind);
    if (!object) ReportViolation(slot, std::string("not a live ") + KindName(kind));
    return object;
}

namespace {

std::string WithArticle(const char* noun) {
    size_t n = std::strlen(noun);
    if (n > 0 && noun[n - 1] == 's') return noun;  // "render settings"
    return std::string(std::strchr("aeiou", noun[0]) ? "an " : "a ") + noun;
}

}  // namespace

HNode* CheckNode(const HNode* handle, NodeKind kind, const char* slot, bool may_be_null) {
    HNode* node = Checked(handle, Kind::Node, slot, may_be_null);
    if (node && node->node_kind != kind) {
        ReportViolation(slot, WithArticle(NodeKindName(node->node_kind)) + " where " +
                                  WithArticle(NodeKindName(kind)) + (kind == NodeKind::RenderData ? " are" : " is") +
                                  " needed");
        return nullptr;
    }
    return node;
}

}  // namespace rh::table
