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
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rh::e2e {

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
    std::string examples = VORN_EXAMPLES_DIR;
    return examples.substr(0, examples.find_last_of('/'));
}

ProcessResult RunRenderhost(const std::vector<std::string>& args, const std::string& workdir) {
    std::vector<std::string> argv{VORN_RENDERHOST};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, workdir);
}

#ifdef _WIN32

bool CanRunProcesses() { return false; }

ProcessResult RunProcess(const std::vector<std::string>&, const std::string&, std::chrono::seconds) {
    ProcessResult result;
    result.err = "child processes are not supported on this platform";
    return result;
}

#else

bool CanRunProcesses() { return true; }

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workdir, std::chrono::seconds limit) {
    ProcessResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err = std::string("fork failed: ") + std::strerror(errno);
        return result;
    }
    result.started = true;

    // Drain both pipes until they close or the time is up; a full pipe must never stall the child.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        int ready = poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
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
    for (auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);

    // A child that closed its output may still run: keep to the same deadline.
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return result;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status) && !result.timed_out)
        result.signal = WTERMSIG(status);
    return result;
}

#endif

}  // namespace rh::e2e
