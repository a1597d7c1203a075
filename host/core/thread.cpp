#include "core/thread.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstring>
#include <system_error>

#include "core/thread_role.h"

namespace rh::core {

bool ValidThreadEntries(const HThreadEntries* entries) {
    return entries != nullptr && HOST_TABLE_HAS(entries, HThreadEntries, main) && entries->main != nullptr;
}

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
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set_description) return;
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

HThread::HThread(rh::HandleRegistry& handles, const HThreadEntries& entries, void* user,
                 rh::core::ThreadObserver* observer)
    : rh::Tracked(handles, rh::Kind::Thread), user_(user), observer_(observer) {
    // Only the slots the plug-in's table covers are taken; the rest stay null.
    size_t size = std::min(sizeof entries_, size_t(entries.size > 0 ? entries.size : 0));
    std::memcpy(&entries_, &entries, size);
    entries_.size = int32_t(size);
}

HThread::~HThread() {
    if (IsCurrentThread()) {
        break_.store(true);
        if (thread_.joinable()) thread_.detach();
        return;
    }
    End(true);
}

bool HThread::Start(int32_t mode, int32_t priority) {
    if (!rh::core::ValidThreadEntries(&entries_)) return false;
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true)) return false;  // never restarted
    priority_ = priority;
    if (HOST_TABLE_HAS(&entries_, HThreadEntries, get_name) && entries_.get_name) {
        const char* name = entries_.get_name(user_);
        if (name) name_ = name;
    }
    if (observer_) observer_->ThreadStarting(name_);
    running_.store(true, std::memory_order_release);
    if (mode == rh::core::kThreadSynchronous) {
        Run();
        return true;
    }
    try {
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
    id_.store(std::this_thread::get_id());
    rh::core::ThreadRoleScope role(rh::core::ThreadRole::ModuleThread);
    entries_.main(user_);
    running_.store(false, std::memory_order_release);
}

void HThread::End(bool wait) {
    break_.store(true, std::memory_order_release);
    if (!wait || IsCurrentThread()) return;
    std::lock_guard lock(join_mutex_);
    if (thread_.joinable()) thread_.join();
}

bool HThread::TestBreak() const {
    if (break_.load(std::memory_order_acquire)) return true;
    if (HOST_TABLE_HAS(&entries_, HThreadEntries, test_dbreak) && entries_.test_dbreak)
        return entries_.test_dbreak(user_) != 0;
    return false;
}

bool HThread::IsCurrentThread() const { return id_.load() == std::this_thread::get_id() && IsRunning(); }
