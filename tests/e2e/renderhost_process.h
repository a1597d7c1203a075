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
    long max_rss_kb = 0;     // its peak resident memory in KiB, as wait4 reports it (POSIX)
    std::string out, err;

    bool Exited() const { return started && !timed_out && signal == 0; }
    // For failure messages: how it ended and what it said.
    std::string Describe() const;
};

// How the child is set up before it runs.
struct ChildSetup {
    std::string workdir;  // empty: the test's own
    // RLIMIT_FSIZE in bytes, negative: unchanged. SIGXFSZ is then ignored, so that a write
    // past the limit fails with EFBIG as on a full file system, instead of ending the child.
    long long file_size_limit = -1;
    // stderr on a pseudo-terminal (its output still lands in ProcessResult::err, with the
    // terminal's \r\n line ends).
    bool stderr_terminal = false;
};

// Whether this platform can run child processes here (POSIX only).
bool CanRunProcesses();

// A child left running while the test acts on it; Wait collects it as RunProcess does.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& argv, const ChildSetup& setup);
    ~RunningProcess();  // a child not waited for is killed and collected
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // Sends `signal` to the child. [the test's thread]
    void Signal(int signal) const;
    // Reads its output until it ends, killing it at `limit`.
    ProcessResult Wait(std::chrono::seconds limit = std::chrono::seconds(90));

private:
    int pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string start_error_;
};

// argv[0] is the program's path. An empty workdir keeps the test's own.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workdir = {},
                         std::chrono::seconds limit = std::chrono::seconds(90));
ProcessResult RunProcess(const std::vector<std::string>& argv, const ChildSetup& setup,
                         std::chrono::seconds limit = std::chrono::seconds(90));

// renderhost with these arguments; `--plugins` is not added, the build's folder is the default.
ProcessResult RunRenderhost(const std::vector<std::string>& args, const std::string& workdir = {});
ProcessResult RunRenderhost(const std::vector<std::string>& args, const ChildSetup& setup);
std::vector<std::string> RenderhostArgv(const std::vector<std::string>& args);

// The repository's root, where the demo expects to be run from.
std::string SourceRoot();

}  // namespace rh::e2e
