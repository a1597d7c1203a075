// The Threads family: the host side of C4DThread.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/thread.h"
#include "table/checks.h"
#include "table/current_host.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {

namespace {

// Entries whose size covers `main`, and `main` set.
bool ValidThreadEntries(const HThreadEntries* entries) {
    return entries != nullptr && HOST_TABLE_HAS(entries, HThreadEntries, main) && entries->main != nullptr;
}

// A module thread's entries as the host thread runs them. Only the slots the module's table
// covers are taken; the others are null, and their defaults answer.
class ModuleThreadBody : public core::ThreadBody {
public:
    ModuleThreadBody(const HThreadEntries& entries, void* user) : user_(user) {
        const size_t size = std::min(sizeof entries_, size_t(entries.size > 0 ? entries.size : 0));
        std::memcpy(&entries_, &entries, size);
        entries_.size = int32_t(size);
    }

    void Main() override { entries_.main(user_); }
    bool TestBreak() override {
        return HOST_TABLE_HAS(&entries_, HThreadEntries, test_dbreak) && entries_.test_dbreak &&
               entries_.test_dbreak(user_) != 0;
    }
    const char* Name() override {
        return HOST_TABLE_HAS(&entries_, HThreadEntries, get_name) && entries_.get_name ? entries_.get_name(user_)
                                                                                        : nullptr;
    }

private:
    HThreadEntries entries_{};
    void* user_;
};

HThread* Alloc(const HThreadEntries* entries, void* user) {
    if (!ValidThreadEntries(entries)) {
        ReportViolation("thread.alloc", "entries without a main");
        return nullptr;
    }
    std::unique_ptr<core::ThreadBody> body(new (std::nothrow) ModuleThreadBody(*entries, user));
    if (!body) return nullptr;
    Host& host = CurrentHost();
    return new (std::nothrow) HThread(host.handles(), std::move(body), &host.threads());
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
