// Base of the command-line tests: skipped where child processes cannot run, with a scratch
// directory for the pictures and small helpers on the output.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/png_file.h"
#include "e2e/renderhost_process.h"
#include "e2e/scratch_dir.h"

namespace rh::e2e {

class RenderhostTest : public testing::Test {
protected:
    void SetUp() override {
        if (!CanRunProcesses()) GTEST_SKIP() << "no child processes on this platform";
        ASSERT_TRUE(scratch.ok()) << "cannot make a scratch directory";
    }

    static std::string Fixture(const std::string& name) { return std::string(VORN_FIXTURES_DIR) + "/e2e/" + name; }
    static std::string Example(const std::string& name) { return std::string(VORN_EXAMPLES_DIR) + "/" + name; }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    ScratchDir scratch;
};

}  // namespace rh::e2e
