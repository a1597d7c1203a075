/*
 * Starts a child process with its stdout and stderr on pipes, or stderr on a pseudo-terminal,
 * keeps what it prints and reports how it ended within a time limit. RunProcess and RunRenderhost
 * are one-shot wrappers that build a RunningProcess and call Wait at once, and RenderhostArgv puts
 * the built renderhost path in front of the arguments. The constructor forks and execs, leaving
 * the pid and both read ends in members. Wait takes them over, drains the output with poll, then
 * reaps the child with wait4 against the same deadline. A RunningProcess never waited for is
 * killed and reaped by its destructor.
 */
#include "e2e/renderhost_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace rh::e2e {

// A time-out is checked before a signal; Wait leaves signal at 0 for the SIGKILL it sent itself.
std::string ProcessResult::Describe() const {
    std::ostringstream text;
    if (!started)
        text << "not started";
    else if (timed_out)
        text << "killed at the time limit";
    else if (signal)
        text << "ended by signal " << signal;
    else
        text << "exit code " << exit_code;
    text << "\n--- stdout:\n" << out << "--- stderr:\n" << err;
    return text.str();
}

std::string SourceRoot() {
    // Everything before the last slash of the examples path is taken as the root; for example,
    // /src/vorn/examples gives /src/vorn. A path without a slash is returned whole, because
    // substr(0, npos) keeps it all.
    std::string examples = VORN_EXAMPLES_DIR;
    return examples.substr(0, examples.find_last_of('/'));
}

std::vector<std::string> RenderhostArgv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VORN_RENDERHOST};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult RunRenderhost(const std::vector<std::string>& args, const std::string& workdir) {
    return RunProcess(RenderhostArgv(args), workdir);
}

ProcessResult RunRenderhost(const std::vector<std::string>& args, const ChildSetup& setup) {
    return RunProcess(RenderhostArgv(args), setup);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workdir, std::chrono::seconds limit) {
    ChildSetup setup;
    setup.workdir = workdir;
    return RunProcess(argv, setup, limit);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ChildSetup& setup, std::chrono::seconds limit) {
    RunningProcess child(argv, setup);
    return child.Wait(limit);
}

#ifdef _WIN32

bool CanRunProcesses() { return false; }

RunningProcess::RunningProcess(const std::vector<std::string>&, const ChildSetup&)
    : start_error_("child processes are not supported on this platform") {}
RunningProcess::~RunningProcess() = default;
void RunningProcess::Signal(int) const {}
// Here the child never starts: started stays false and err carries the reason.
ProcessResult RunningProcess::Wait(std::chrono::seconds) {
    ProcessResult result;
    result.err = start_error_;
    return result;
}

#else

bool CanRunProcesses() { return true; }

namespace {

// The two ends of a pseudo-terminal, or -1s.
bool OpenTerminal(int& main_end, int& child_end) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process
    // itself.
    main_end = posix_openpt(O_RDWR | O_NOCTTY);
    if (main_end < 0) return false;
    const char* name = nullptr;
    // ptsname is asked only after grantpt and unlockpt succeed; otherwise name stays null and
    // child_end becomes -1.
    if (grantpt(main_end) == 0 && unlockpt(main_end) == 0) name = ptsname(main_end);
    child_end = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (child_end < 0) {
        close(main_end);
        main_end = -1;
        return false;
    }
    // A fixed 100 by 30 window gives the child a definite terminal size.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    ioctl(main_end, TIOCSWINSZ, &size);
    return true;
}

}  // namespace

// On any failure, start_error_ gets the reason and pid_ stays -1, so started() is false and Wait
// returns that reason.
RunningProcess::RunningProcess(const std::vector<std::string>& argv, const ChildSetup& setup) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) {
        start_error_ = std::string("pipe failed: ") + std::strerror(errno);
        return;
    }
    if (setup.stderr_terminal) {
        // The pseudo-terminal fills err_pipe like a pipe: [0] is read by the parent and [1] is
        // handed to the child.
        if (!OpenTerminal(err_pipe[0], err_pipe[1])) {
            close(out_pipe[0]);
            close(out_pipe[1]);
            start_error_ = "cannot open a pseudo-terminal";
            return;
        }
    } else if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        start_error_ = std::string("pipe failed: ") + std::strerror(errno);
        return;
    }
    std::vector<char*> args;
    // The argv pointers are built before fork, because allocating in the child is not
    // async-signal-safe; they point into the caller's strings, which outlive execv.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    rlimit file_size{};
    // The limit is filled in before fork for the same reason, and the soft and hard values are set
    // alike.
    if (setup.file_size_limit >= 0) file_size.rlim_cur = file_size.rlim_max = rlim_t(setup.file_size_limit);

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        // Exit codes 126, 125 and 127 let exit_code tell a failed chdir, a failed setrlimit and a
        // failed exec apart.
        if (!setup.workdir.empty() && chdir(setup.workdir.c_str()) != 0) _exit(126);
        if (setup.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);  // kept across exec
            if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) _exit(125);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its write ends so that reads see end-of-file once the child closes its
    // copies; without this, Wait would read until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        start_error_ = std::string("fork failed: ") + std::strerror(errno);
        return;
    }
    pid_ = pid;
    out_ = out_pipe[0];
    err_ = err_pipe[0];
}

RunningProcess::~RunningProcess() {
    if (pid_ > 0) {
        // SIGKILL is followed by waitpid, retried on EINTR, so no zombie is left behind.
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

void RunningProcess::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

ProcessResult RunningProcess::Wait(std::chrono::seconds limit) {
    ProcessResult result;
    if (pid_ <= 0) {
        result.err = start_error_;
        return result;
    }
    result.started = true;
    const pid_t pid = pid_;
    // pid_ is cleared here so that the destructor neither kills nor reaps this child again.
    pid_ = -1;  // collected below, whatever happens

    // Drain both outputs until they close or the time is up; a full pipe must never stall the
    // child. A pseudo-terminal whose other end is closed reads as an error: that is its end.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // The descriptors now belong to fds and are closed in this method, so the members are reset to
    // keep the destructor from closing them twice.
    out_ = err_ = -1;
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // The wait is capped at 1000 ms, which keeps the int conversion in range whatever the
        // limit is.
        int ready = poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        // EINTR goes round the loop again; any other poll error leaves it, and the streams still
        // open are closed below.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read too, so that a closed end yields 0 or an error and gets
            // closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // Streams left open by a time-out or a poll error are closed here.
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    // A child that closed its output may still run: keep to the same deadline.
    int status = 0;
    rusage usage{};
    for (;;) {
        // After a kill, the wait blocks because the child is sure to end; otherwise WNOHANG is
        // polled every 10 ms so the deadline still holds.
        pid_t done = wait4(pid, &status, result.timed_out ? 0 : WNOHANG, &usage);
        if (done == pid) break;
        // If wait4 fails, the result is returned with started true and exit_code still -1.
        if (done < 0 && errno != EINTR) return result;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    result.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status) && !result.timed_out)
        result.signal = WTERMSIG(status);
    return result;
}

#endif

}  // namespace rh::e2e
