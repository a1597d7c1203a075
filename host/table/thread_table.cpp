// The Threads family: the host side of C4DThread.
#include <new>

#include "core/thread.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

HThread* Alloc(const HThreadEntries* entries, void* user) {
    if (!core::ValidThreadEntries(entries)) {
        ReportViolation("thread.alloc", "entries without a main");
        return nullptr;
    }
    Host& host = CurrentHost();
    return new (std::nothrow) HThread(host.handles(), *entries, user, &host.threads());
}

void Free(HThread* t) {
    if (!t) return;
    HThread* thread = Checked(t, Kind::Thread, "thread.free");
    if (!thread) return;
    if (thread->IsCurrentThread()) {
        // Deleting it under its own running main would pull the floor away; it is kept.
        ReportViolation("thread.free", "called from the thread itself");
        thread->End(false);
        return;
    }
    delete thread;
}

HBool Start(HThread* t, int32_t mode, int32_t priority) {
    HThread* thread = Checked(t, Kind::Thread, "thread.start");
    return thread && thread->Start(mode, priority) ? 1 : 0;
}

void End(HThread* t, HBool wait) {
    HThread* thread = Checked(t, Kind::Thread, "thread.end");
    if (!thread) return;
    if (wait && thread->IsCurrentThread()) ReportViolation("thread.end", "waiting for itself");
    thread->End(wait != 0);
}

HBool IsRunning(HThread* t) {
    HThread* thread = Checked(t, Kind::Thread, "thread.is_running");
    return thread && thread->IsRunning() ? 1 : 0;
}

HBool TestBreak(HThread* t) {
    HThread* thread = Checked(t, Kind::Thread, "thread.test_break");
    return thread && thread->TestBreak() ? 1 : 0;
}

const HThreadTable kTable = {
    .size = sizeof(HThreadTable),
    .alloc = Alloc,
    .free = Free,
    .start = Start,
    .end = End,
    .is_running = IsRunning,
    .test_break = TestBreak,
};

}  // namespace

const HThreadTable* ThreadTable() { return &kTable; }

}  // namespace rh::table
