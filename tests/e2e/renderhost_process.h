// Runs the built renderhost as a child process with a time limit, the way a user runs it, and
// keeps what it printed and how it ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace rh::e2e {

struct ProcessResult {
    bool started = false;    // false: could not be run at all (see out/err)
    bool timed_out = false;  // killed at the time limit
    int exit_code = -1;      // when it exited
    int signal = 0;          // when a signal ended it
    std::string out, err;

    bool Exited() const { return started && !timed_out && signal == 0; }
    // For failure messages: how it ended and what it said.
    std::string Describe() const;
};

// Whether this platform can run child processes here (POSIX only).
bool CanRunProcesses();

// argv[0] is the program's path. An empty workdir keeps the test's own.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workdir = {},
                         std::chrono::seconds limit = std::chrono::seconds(90));

// renderhost with these arguments; `--plugins` is not added, the build's folder is the default.
ProcessResult RunRenderhost(const std::vector<std::string>& args, const std::string& workdir = {});

// The repository's root, where the demo expects to be run from.
std::string SourceRoot();

}  // namespace rh::e2e
