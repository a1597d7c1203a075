// Runs a piece of work in a child process with a time limit, so that a crash or a hang of the
// work is reported to the parent instead of suffered by it. POSIX only: Windows builds leave
// this file out, and what uses it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rh::core {

struct ChildResult {
    enum class End { Exited, Signalled, TimedOut, NotStarted };
    End end = End::NotStarted;
    int exit_code = -1;  // End::Exited
    int signal = 0;      // End::Signalled (and the signal that ended a timed-out child)
    std::string output;  // stdout and stderr of the child, interleaved as written
    double seconds = 0.0;

    bool ExitedWith(int code) const { return end == End::Exited && exit_code == code; }
    // "exit 0", "signal 11 (Segmentation fault)", "timed out after 60 s", ...
    std::string Describe() const;
};

// fork + exec of argv[0] (a path) with the arguments that follow. The child gets its own
// process group; past `timeout_seconds` the whole group is killed.
ChildResult RunProgram(const std::vector<std::string>& argv, double timeout_seconds);

// fork only: `work` runs in the child and its answer is the exit code. The caller should have
// no other threads running (the child starts with the caller's thread alone).
ChildResult RunForked(const std::function<int()>& work, double timeout_seconds);

// The program running in this process, for running it again.
std::string SelfExecutable();

}  // namespace rh::core
