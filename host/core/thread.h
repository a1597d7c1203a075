// The host side of a plug-in thread (C4DThread): an OS thread that runs the plug-in's main
// entry, with the host's break flag and the plug-in's own break test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "c4d_host.h"
#include "core/handles.h"
#include "core/thread_log.h"

namespace rh::core {

// How a module thread starts, and its priority (values ours).
constexpr int32_t kThreadSynchronous = 0;  // main runs on the caller of start
constexpr int32_t kThreadAsync = 1;        // main runs on a new thread
constexpr int32_t kThreadPriorityNormal = 0;

}  // namespace rh::core

struct HThread : rh::Tracked {
    // `observer` (may be null) hears of the start.
    HThread(rh::HandleRegistry& handles, const HThreadEntries& entries, void* user, rh::core::ThreadObserver* observer);
    // Ends the thread with wait (detaches instead when called from the thread itself).
    ~HThread() override;

    // kThreadAsync: main on a new OS thread named by get_name; kThreadSynchronous: main on
    // the caller. False when already started, when main is missing or the OS refuses.
    bool Start(int32_t mode, int32_t priority);
    // Sets the break; with `wait`, returns after main has returned (not from the thread itself).
    void End(bool wait);
    // From a successful start until main has returned.
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    // The host's break or the plug-in's test_dbreak.
    bool TestBreak() const;
    bool IsCurrentThread() const;

    const std::string& name() const { return name_; }  // in full, as get_name gave it
    int32_t priority() const { return priority_; }

private:
    void Run();

    HThreadEntries entries_{};
    void* user_;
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

// Entries whose size covers `main`, and `main` set.
bool ValidThreadEntries(const HThreadEntries* entries);

// The name the OS gets: at most 15 bytes, cut on a UTF-8 character boundary.
std::string OsThreadName(const std::string& name);

// Names the calling thread for debuggers and tools (OsThreadName of `name`); best effort.
void SetCurrentThreadName(const std::string& name);

}  // namespace rh::core
