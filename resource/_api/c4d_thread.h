// Threads of the module: a C4DThread owns a host thread and runs Main on it.
#ifndef C4D_THREAD_H__
#define C4D_THREAD_H__

#include "c4d_general.h"

// The host's thread, as handed to RenderDocument and friends.
class BaseThread {
public:
    Bool TestBreak() { return C4DOS()->thread->test_break(reinterpret_cast<HThread*>(this)) != 0; }

private:
    BaseThread() = delete;
};

class C4DThread {
public:
    C4DThread();
    virtual ~C4DThread();
    // Threads live in host memory: the deleting destructor gives it back there.
    static void operator delete(void* p);

    // The host's thread; null when it could not be made.
    BaseThread* Get() const { return reinterpret_cast<BaseThread*>(bt_); }
    Bool Start(LONG mode = THREADMODE_ASYNC, LONG priority = THREADPRIORITY_NORMAL);
    void End(Bool wait = true);
    Bool IsRunning();
    Bool TestBreak();

    virtual void Main() {}
    virtual Bool TestDBreak() { return false; }
    virtual const CHAR* GetThreadName() { return "C4DThread"; }

private:
    HThread* bt_;
};

#endif
