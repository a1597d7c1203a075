// What a thread is to the host, so that the function table can check the thread rules of
// c4d_host.h: threads the host makes or enters carry a role; any other thread (the program's
// own, a test's) counts as a main thread.
#pragma once

#include <cstdint>

namespace rh::core {

enum class ThreadRole : uint8_t {
    Main,              // a thread outside every render
    RenderSetup,       // a render's controller while it prepares or releases the render
    RenderController,  // a render's controller during the phases and while its workers run
    RenderWorker,      // a worker of a render
    ModuleThread,      // a module thread running its main
};

const char* ThreadRoleName(ThreadRole role);

// The calling thread's role. [any-thread]
ThreadRole CurrentThreadRole();

// Gives the calling thread `role` for the scope's life, then the one it had.
class ThreadRoleScope {
public:
    explicit ThreadRoleScope(ThreadRole role);
    ~ThreadRoleScope();
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole outer_;
};

}  // namespace rh::core
