/*
 * Bridges C4DThread to a host thread. The constructor registers one static entry table with the
 * object as user pointer, and the host calls back through it into Main, TestDBreak and
 * GetThreadName. Every member copes with a null handle from a failed alloc.
 */
#include "c4d_thread.h"

#include "c4d_memory.h"

namespace {

void ThreadMain(void* user) { static_cast<C4DThread*>(user)->Main(); }
HBool ThreadTestDBreak(void* user) { return static_cast<C4DThread*>(user)->TestDBreak(); }
const char* ThreadName(void* user) { return static_cast<C4DThread*>(user)->GetThreadName(); }

// Filled slot by slot, by name: two slots of one signature cannot swap.
constexpr HThreadEntries ThreadEntries() {
    HThreadEntries e = {};
    e.size = sizeof(HThreadEntries);
    e.main = ThreadMain;
    e.test_dbreak = ThreadTestDBreak;
    e.get_name = ThreadName;
    return e;
}

constexpr HThreadEntries kThreadEntries = ThreadEntries();

}  // namespace

C4DThread::C4DThread() : bt_(C4DOS()->thread->alloc(&kThreadEntries, this)) {}

C4DThread::~C4DThread() {
    if (bt_) C4DOS()->thread->free(bt_);
}

Bool C4DThread::Start(LONG mode, LONG priority) { return bt_ && C4DOS()->thread->start(bt_, mode, priority) != 0; }

void C4DThread::End(Bool wait) {
    if (bt_) C4DOS()->thread->end(bt_, wait);
}

Bool C4DThread::IsRunning() { return bt_ && C4DOS()->thread->is_running(bt_) != 0; }

// Without a host thread TestBreak reports a break, so a loop polling it stops.
Bool C4DThread::TestBreak() { return !bt_ || C4DOS()->thread->test_break(bt_) != 0; }

void C4DThread::operator delete(void* p) { Release(p); }
