/*
 * Runs a plug-in's ThreadBody either on the caller or on a new std::thread, and checks the host's
 * break flag before the body's own test. Start claims the single start and marks the thread
 * running before main begins. Run records the thread id and holds the module-thread role while
 * main runs. End raises the break and joins under join_mutex_.
 */
#include "core/thread.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <system_error>

#include "core/thread_role.h"

namespace rh::core {

std::string OsThreadName(const std::string& name) {
    size_t n = std::min<size_t>(name.size(), 15);
    while (n > 0 && n < name.size() && (uint8_t(name[n]) & 0xc0) == 0x80) --n;  // no half characters
    return name.substr(0, n);
}

void SetCurrentThreadName(const std::string& name) {
    std::string os_name = OsThreadName(name);
    if (os_name.empty()) return;
#ifdef _WIN32
    // SetThreadDescription arrived with Windows 10 1607: looked up, not imported.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Resolved once, on the first naming, and kept for the life of the process.
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set_description) return;
    // The first call measures the length needed, terminator included; a result of zero means the
    // conversion failed.
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, os_name.c_str(), -1, nullptr, 0), L'\0');
    if (wide.empty()) return;
    MultiByteToWideChar(CP_UTF8, 0, os_name.c_str(), -1, wide.data(), int(wide.size()));
    set_description(GetCurrentThread(), wide.c_str());
#elif defined(__APPLE__)
    pthread_setname_np(os_name.c_str());  // names the calling thread only
#else
    pthread_setname_np(pthread_self(), os_name.c_str());
#endif
}

}  // namespace rh::core

HThread::HThread(rh::HandleRegistry& handles, std::unique_ptr<rh::core::ThreadBody> body,
                 rh::core::ThreadObserver* observer)
    : rh::Tracked(handles, rh::Kind::Thread), body_(std::move(body)), observer_(observer) {}

HThread::~HThread() {
    // A thread cannot join itself, so a thread destroying its own handle raises the break and
    // detaches instead.
    if (IsCurrentThread()) {
        break_.store(true);
        if (thread_.joinable()) thread_.detach();
        return;
    }
    End(true);
}

bool HThread::Start(int32_t mode, int32_t priority) {
    if (!body_) return false;
    bool expected = false;
    // Only the first Start gets past this point; a second call gets false, even after main has
    // returned.
    if (!started_.compare_exchange_strong(expected, true)) return false;  // never restarted
    priority_ = priority;
    if (const char* name = body_->Name()) name_ = name;
    if (observer_) observer_->ThreadStarting(name_);
    // Set before the thread exists, so IsRunning is already true when Start returns.
    running_.store(true, std::memory_order_release);
    if (mode == rh::core::kThreadSynchronous) {
        Run();
        return true;
    }
    try {
        // Held so that End cannot join while thread_ is being assigned.
        std::lock_guard lock(join_mutex_);
        thread_ = std::thread([this] {
            rh::core::SetCurrentThreadName(name_);
            Run();
        });
    } catch (const std::system_error&) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void HThread::Run() {
    // Stored on the running thread itself, so IsCurrentThread compares against the right id.
    id_.store(std::this_thread::get_id());
    rh::core::ThreadRoleScope role(rh::core::ThreadRole::ModuleThread);
    body_->Main();
    running_.store(false, std::memory_order_release);
}

void HThread::End(bool wait) {
    break_.store(true, std::memory_order_release);
    // A thread waiting on itself would never return, so from inside main End only sets the break.
    if (!wait || IsCurrentThread()) return;
    std::lock_guard lock(join_mutex_);
    if (thread_.joinable()) thread_.join();
}

bool HThread::TestBreak() const {
    if (break_.load(std::memory_order_acquire)) return true;
    return body_->TestBreak();
}

bool HThread::IsCurrentThread() const { return id_.load() == std::this_thread::get_id() && IsRunning(); }
