/*
 * Runs a callback or a program in a forked child and reports how it ended, with its stdout and
 * stderr gathered from one pipe. Spawn makes the pipe, flushes stdio and forks. The child moves
 * into its own process group, with stdin on /dev/null and both outputs on the pipe. The parent
 * hands the read end to Supervise, which polls the pipe and reaps the child until it ends or the
 * deadline passes. Supervise then kills the group, drains the pipe and fills a ChildResult.
 */
#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace rh::core {

namespace {

using Clock = std::chrono::steady_clock;

// Enough of a child's output to explain a failure; the rest is dropped from the front.
constexpr size_t kMaxOutput = 1u << 20;

void Append(std::string& out, const char* data, size_t n) {
    out.append(data, n);
    // Trims from the front, so the latest bytes stay: with 1 MiB held and 8192 more appended, the
    // first 8192 are erased.
    if (out.size() > kMaxOutput) out.erase(0, out.size() - kMaxOutput);
}

// Called in the child right after fork: own process group, output into the pipe.
void BecomeChild(int pipe_read, int pipe_write) {
    // Done on both sides of fork, so the group exists whichever side runs first.
    setpgid(0, 0);
    close(pipe_read);
    dup2(pipe_write, STDOUT_FILENO);
    dup2(pipe_write, STDERR_FILENO);
    // If the pipe end already is descriptor 1 or 2, closing it would close the redirected output.
    if (pipe_write != STDOUT_FILENO && pipe_write != STDERR_FILENO) close(pipe_write);
    // A child that reads input sees end of file instead of the parent's stdin; if the open fails,
    // stdin stays as inherited.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (devnull != STDIN_FILENO) close(devnull);
    }
}

// Collects the child's output until it ends or the time is up, then reaps it.
ChildResult Supervise(pid_t pid, int pipe_read, double timeout_seconds, Clock::time_point start) {
    ChildResult result;
    setpgid(pid, pid);  // also here, so that a kill never misses the group
    // Zero, negative, NaN or infinite limits become 1e9 seconds, which in effect never expires;
    // 2.5 gives a deadline 2500 ms after start.
    const double limit = std::isfinite(timeout_seconds) && timeout_seconds > 0 ? timeout_seconds : 1e9;
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    bool timed_out = false;
    bool open_pipe = true;
    int status = 0;
    bool reaped = false;
    char buffer[8192];

    while (!reaped) {
        auto now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (open_pipe) {
            pollfd p{pipe_read, POLLIN, 0};
            // At most 100 ms, so waitpid is checked often even while the child is silent: 2500 ms
            // left waits 100, 40 left waits 40.
            int wait_ms = int(std::min<long long>(left, 100));
            int ready = poll(&p, 1, wait_ms);
            if (ready > 0) {
                ssize_t n = read(pipe_read, buffer, sizeof buffer);
                // End of file or a hard read error stops polling; from then on the loop only
                // sleeps and checks waitpid.
                if (n > 0)
                    Append(result.output, buffer, size_t(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    open_pipe = false;
            } else if (ready < 0 && errno != EINTR) {
                open_pipe = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
        // WNOHANG lets the deadline be checked each pass; a waitpid error other than EINTR leaves
        // the loop unreaped and leads to the kill below.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            reaped = true;
        else if (done < 0 && errno != EINTR)
            break;
    }

    if (!reaped) {
        // The group kill reaches whatever the child started, the direct kill the child itself; the
        // blocking waitpid then collects it.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        // Threads or children the child left behind go with their group.
        kill(-pid, SIGKILL);
    }
    // Whatever is still buffered in the pipe.
    int flags = fcntl(pipe_read, F_GETFL);
    // Non-blocking, so the drain stops once the pipe is empty even if some process still holds its
    // write end.
    fcntl(pipe_read, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(pipe_read, buffer, sizeof buffer)) > 0;) Append(result.output, buffer, size_t(n));
    close(pipe_read);

    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A timed-out child is reported with SIGKILL, whatever status the kill produced.
    if (timed_out) {
        result.end = ChildResult::End::TimedOut;
        result.signal = SIGKILL;
    } else if (WIFEXITED(status)) {
        result.end = ChildResult::End::Exited;
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.end = ChildResult::End::Signalled;
        result.signal = WTERMSIG(status);
    }
    return result;
}

ChildResult Spawn(const std::function<void()>& in_child, double timeout_seconds) {
    int fds[2];
    // On pipe or fork failure the result stays NotStarted and output carries the reason.
    if (pipe(fds) != 0) {
        ChildResult r;
        r.output = std::string("pipe: ") + std::strerror(errno);
        return r;
    }
    // Fork copies pending stdio buffers into the child; without this flush both processes would
    // write them.
    std::fflush(nullptr);  // nothing buffered may be written twice
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        ChildResult r;
        r.output = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        BecomeChild(fds[0], fds[1]);
        in_child();
        // Reached only when in_child returns, as after a failed exec; the child never returns into
        // the caller's code.
        _exit(127);
    }
    // The parent's copy of the write end must close, or the pipe never reports end of file.
    close(fds[1]);
    return Supervise(pid, fds[0], timeout_seconds, start);
}

}  // namespace

std::string ChildResult::Describe() const {
    char text[160];
    switch (end) {
        case End::Exited: std::snprintf(text, sizeof text, "exit %d", exit_code); break;
        case End::Signalled: std::snprintf(text, sizeof text, "signal %d (%s)", signal, strsignal(signal)); break;
        case End::TimedOut: std::snprintf(text, sizeof text, "timed out after %.0f s", seconds); break;
        case End::NotStarted: std::snprintf(text, sizeof text, "not started"); break;
    }
    return text;
}

ChildResult RunProgram(const std::vector<std::string>& argv, double timeout_seconds) {
    // An empty argv gives a default result: NotStarted, no output.
    if (argv.empty()) return ChildResult{};
    // Built before fork: the child only calls what is safe between fork and exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return Spawn(
        [&args] {
            // execv returns only on failure; the message goes to descriptor 2, the pipe, so it
            // lands in output.
            execv(args[0], args.data());
            const char* why = strerror(errno);
            (void)!write(STDERR_FILENO, "exec failed: ", 13);
            (void)!write(STDERR_FILENO, why, strlen(why));
            (void)!write(STDERR_FILENO, "\n", 1);
        },
        timeout_seconds);
}

ChildResult RunForked(const std::function<int()>& work, double timeout_seconds) {
    return Spawn(
        [&work] {
            // _exit skips stdio flushing at exit, so buffered output is flushed by hand first.
            int code = work();
            std::fflush(nullptr);
            _exit(code);
        },
        timeout_seconds);
}

std::string SelfExecutable() {
    char path[PATH_MAX];
    // One byte is kept for the terminator, which readlink does not write; failure gives an empty
    // string.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

}  // namespace rh::core
