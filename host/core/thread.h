// The host side of a plug-in thread (C4DThread): an OS thread that runs the plug-in's main
// entry, with the host's break flag and the plug-in's own break test.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/handles.h"
#include "core/thread_log.h"

namespace rh::core {

// How a module thread starts, and its priority (values ours).
constexpr int32_t kThreadSynchronous = 0;  // main runs on the caller of start
constexpr int32_t kThreadAsync = 1;        // main runs on a new thread
constexpr int32_t kThreadPriorityNormal = 0;

// What a module thread runs, in the host's terms: table/ makes one from the entries a module
// hands to thread.alloc.
class ThreadBody {
public:
    virtual ~ThreadBody() = default;
    // The thread's main; the thread runs until it returns.
    virtual void Main() = 0;
    // The plug-in's own break condition, beside the host's.
    virtual bool TestBreak() = 0;
    // The thread's name, alive as long as the thread, or null; asked once, by Start.
    virtual const char* Name() = 0;
};

}  // namespace rh::core

struct HThread : rh::Tracked {
    // Runs `body`; `observer` (may be null) hears of the start.
    HThread(rh::HandleRegistry& handles, std::unique_ptr<rh::core::ThreadBody> body,
            rh::core::ThreadObserver* observer);
    // Ends the thread with wait (detaches instead when called from the thread itself).
    ~HThread() override;

    // kThreadAsync: main on a new OS thread named by the body's name; kThreadSynchronous: main
    // on the caller. False when already started or the OS refuses.
    bool Start(int32_t mode, int32_t priority);
    // Sets the break; with `wait`, returns after main has returned (not from the thread itself).
    void End(bool wait);
    // From a successful start until main has returned.
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    // The host's break or the plug-in's own.
    bool TestBreak() const;
    bool IsCurrentThread() const;

    const std::string& name() const { return name_; }  // in full, as the body gave it
    int32_t priority() const { return priority_; }

private:
    void Run();

    std::unique_ptr<rh::core::ThreadBody> body_;
    rh::core::ThreadObserver* observer_;
    std::string name_;
    int32_t priority_ = rh::core::kThreadPriorityNormal;
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> break_{false};
    std::atomic<std::thread::id> id_{};
    std::mutex join_mutex_;
    std::thread thread_;
};

namespace rh::core {

// The name the OS gets: at most 15 bytes, cut on a UTF-8 character boundary.
std::string OsThreadName(const std::string& name);

// Names the calling thread for debuggers and tools (OsThreadName of `name`); best effort.
void SetCurrentThreadName(const std::string& name);

}  // namespace rh::core
