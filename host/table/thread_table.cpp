// The Threads family: the host side of C4DThread.
#include <new>

#include "core/thread.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {

namespace {

HThread* Alloc(const HThreadEntries* entries, void* user) {
    if (!core::ValidThreadEntries(entries)) {
        ReportViolation("C4DThread::Alloc", "entries without a main");
        return nullptr;
    }
    return new (std::nothrow) HThread(*entries, user);
}

void Free(HThread* t) {
    if (!t) return;
    HThread* thread = Checked(t, Kind::Thread, "C4DThread::Free");
    if (!thread) return;
    if (thread->IsCurrentThread()) {
        // Deleting it under its own running main would pull the floor away; it is kept.
        ReportViolation("C4DThread::Free", "called from the thread itself");
        thread->End(false);
        return;
    }
    delete thread;
}

HBool Start(HThread* t, int32_t mode, int32_t priority) {
    HThread* thread = Checked(t, Kind::Thread, "C4DThread::Start");
    return thread && thread->Start(mode, priority) ? 1 : 0;
}

void End(HThread* t, HBool wait) {
    HThread* thread = Checked(t, Kind::Thread, "C4DThread::End");
    if (!thread) return;
    if (wait && thread->IsCurrentThread()) ReportViolation("C4DThread::End", "waiting for itself");
    thread->End(wait != 0);
}

HBool IsRunning(HThread* t) {
    HThread* thread = Checked(t, Kind::Thread, "C4DThread::IsRunning");
    return thread && thread->IsRunning() ? 1 : 0;
}

HBool TestBreak(HThread* t) {
    HThread* thread = Checked(t, Kind::Thread, "C4DThread::TestBreak");
    return thread && thread->TestBreak() ? 1 : 0;
}

const HThreadTable kTable = {
    int32_t(sizeof(HThreadTable)), &Alloc, &Free, &Start, &End, &IsRunning, &TestBreak,
};

}  // namespace

const HThreadTable* ThreadTable() { return &kTable; }

}  // namespace rh::table
