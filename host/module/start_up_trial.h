// A module's start-up tried in a forked copy of the host before the host loads it: a module
// that faults or hangs while it is loaded or started takes the copy down, not the host. It
// guards the loading only; a module that faults later (in a render, at its end) still takes the
// host with it. POSIX only: Windows builds load modules directly.
#pragma once

#include <string>

namespace rh::module {

class ModuleRegistry;

// How long the trial waits for a module's start-up.
constexpr double kStartUpTrialSeconds = 60;

// Loads `file` through `registry` in a child process and runs its start-up there, whatever init
// answers. Empty when the child survived it; else why the module must not be loaded here. The
// calling process should have no other thread running (the child has the caller's alone).
std::string TryStartUp(ModuleRegistry& registry, const std::string& file, double seconds);

}  // namespace rh::module
