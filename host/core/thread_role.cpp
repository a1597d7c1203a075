/*
 * Keeps each thread's role in a thread_local that starts as Main. ThreadRoleScope swaps its role
 * in and restores the outer one, so nested scopes unwind in order.
 */
#include "core/thread_role.h"

namespace rh::core {

namespace {

thread_local ThreadRole current_role = ThreadRole::Main;

}  // namespace

const char* ThreadRoleName(ThreadRole role) {
    switch (role) {
        case ThreadRole::Main: return "a main thread";
        case ThreadRole::RenderSetup: return "a render's controller setting up";
        case ThreadRole::RenderController: return "a render's controller";
        case ThreadRole::RenderWorker: return "a render worker";
        case ThreadRole::ModuleThread: return "a module thread";
    }
    // Reached only for a value that is none of the enumerators.
    return "?";
}

ThreadRole CurrentThreadRole() { return current_role; }

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : outer_(current_role) { current_role = role; }

ThreadRoleScope::~ThreadRoleScope() { current_role = outer_; }

}  // namespace rh::core
