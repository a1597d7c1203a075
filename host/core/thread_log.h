// What the host learns of module threads as they start. A thread reports to an observer and
// knows nothing of who listens: the command line's statistics, tests, the validator.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace rh::core {

class ThreadObserver {
public:
    virtual ~ThreadObserver() = default;
    // A module thread is about to run, under the name the module gave it. [the starting thread]
    virtual void ThreadStarting(const std::string& name) = 0;
};

// The names of the module threads started, in start order.
class ThreadLog : public ThreadObserver {
public:
    void ThreadStarting(const std::string& name) override;
    std::vector<std::string> Names() const;
    // How many threads of that name were started.
    size_t Count(const std::string& name) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

}  // namespace rh::core
