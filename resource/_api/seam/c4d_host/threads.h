/* Threads a module starts through the host, so that the host knows and names them. */
#ifndef C4D_HOST_THREADS_H__
#define C4D_HOST_THREADS_H__

#include "c4d_host/base.h"

HOST_EXTERN_C_BEGIN

/* thread modes and priorities (values ours) */
#define THREADMODE_SYNCHRONOUS 0
#define THREADMODE_ASYNC 1
#define THREADPRIORITY_NORMAL 0
#define THREADPRIORITY_ABOVE 1000
#define THREADPRIORITY_BELOW 1001
#define THREADPRIORITY_LOWEST 1002

typedef struct HThread HThread;

/* A module thread's entry points; `user` is what the module handed to alloc. */
typedef struct HThreadEntries {
    int32_t size;
    /* The thread's body; the thread runs until it returns. [own-thread] */
    void (*main)(void* user);
    /* An extra break condition of the plug-in. [any-thread] */
    HBool (*test_dbreak)(void* user);
    /* The thread's name, alive as long as the thread; asked once, by start. [any-thread] */
    const char* (*get_name)(void* user);
} HThreadEntries;

typedef struct HThreadTable {
    int32_t size;
    /* A host thread that will run `entries` with `user`; null when entries lack main. [any-thread] */
    HThread* (*alloc)(const HThreadEntries* entries, void* user);
    /* Ends (with wait) and frees the thread. [any-thread, not its own] */
    void (*free)(HThread* t);
    /* Runs main: ASYNC on a new thread, SYNCHRONOUS on the caller; false when not started, and
     * a thread starts only once. [any-thread] */
    HBool (*start)(HThread* t, int32_t mode, int32_t priority);
    /* Sets the thread's break; with wait, returns after main has returned (from its own main a
     * wait is reported and returns at once). [any-thread] */
    void (*end)(HThread* t, HBool wait);
    /* True from a successful start until main has returned. [any-thread] */
    HBool (*is_running)(HThread* t);
    /* The host's break or the plug-in's test_dbreak. [any-thread] */
    HBool (*test_break)(HThread* t);
} HThreadTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_THREADS_H__ */
