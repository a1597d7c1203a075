// A fresh directory for one test's output, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace rh::e2e {

class ScratchDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so it needs a
    // writable, NUL-terminated buffer. On failure, path_ stays empty and ok() is false.
    ScratchDir() {
        std::string pattern = testing::TempDir() + "renderhost_e2e_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace rh::e2e
