// Handle and thread checks of the function table, against the current host's handles and the
// calling thread's role. A bad handle or a call on a thread the slot's tag in c4d_host.h does
// not allow is reported with the slot's name ("family.slot") in the host's violation log; the
// slot then does nothing and answers its neutral value.
#pragma once

#include <string>

#include "core/handles.h"
#include "core/node.h"
#include "table/current_host.h"
#include "table/host.h"

namespace rh::table {

// Records one violation ("slot: what") in the current host's log.
void ReportViolation(const char* slot, const std::string& what);

// The thread tags of c4d_host.h that not every thread meets.
enum class ThreadTag {
    MainThread,       // [main-thread]
    SetupThread,      // [setup-thread]
    MainOrOwnThread,  // [main-thread | own-thread]
};

// Whether the calling thread may call a slot of `tag`; false after reporting a violation.
bool CheckThread(const char* slot, ThreadTag tag);

// Reports `handle` as null or not a live `kind`, unless it is a null that `may_be_null`.
// Answers null.
const Tracked* ReportBadHandle(const void* handle, Kind kind, const char* slot, bool may_be_null);

// The live host object of `kind` at `handle`, or null after reporting a violation.
// A null handle is a violation too unless `may_be_null`. Inline: a check on every sample is a
// table lookup and a compare.
inline const Tracked* CheckHandle(const void* handle, Kind kind, const char* slot, bool may_be_null = false) {
    const Tracked* object = CurrentHost().handles().Find(handle, kind);
    return object ? object : ReportBadHandle(handle, kind, slot, may_be_null);
}

template <class T>
T* Checked(const T* handle, Kind kind, const char* slot, bool may_be_null = false) {
    return const_cast<T*>(static_cast<const T*>(CheckHandle(handle, kind, slot, may_be_null)));
}

// Reports `node` as not of `kind`, naming both ("a material where a document is needed").
// Answers null.
HNode* ReportWrongNode(const HNode& node, NodeKind kind, const char* slot);

// The node behind `handle` when it is live and of `kind`; a violation otherwise.
inline HNode* CheckNode(const HNode* handle, NodeKind kind, const char* slot, bool may_be_null = false) {
    HNode* node = Checked(handle, Kind::Node, slot, may_be_null);
    return node && node->node_kind != kind ? ReportWrongNode(*node, kind, slot) : node;
}

}  // namespace rh::table
