// Handle and thread checks of the function table, against the current host's handles and the
// calling thread's role. A bad handle or a call on a thread the slot's tag in c4d_host.h does
// not allow is reported with the slot's name ("family.slot") in the host's violation log; the
// slot then does nothing and answers its neutral value.
#pragma once

#include <string>

#include "core/handles.h"
#include "core/node.h"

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

// The live host object of `kind` at `handle`, or null after reporting a violation.
// A null handle is a violation too unless `may_be_null`.
const Tracked* CheckHandle(const void* handle, Kind kind, const char* slot, bool may_be_null = false);

template <class T>
T* Checked(const T* handle, Kind kind, const char* slot, bool may_be_null = false) {
    return const_cast<T*>(static_cast<const T*>(CheckHandle(handle, kind, slot, may_be_null)));
}

// The node behind `handle` when it is live and of `kind`; a violation otherwise, naming both
// kinds ("a material where a document is needed").
HNode* CheckNode(const HNode* handle, NodeKind kind, const char* slot, bool may_be_null = false);

}  // namespace rh::table
