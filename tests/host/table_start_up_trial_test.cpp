// LoadAll tries each module's start-up in a child process first: a module that faults while it
// is loaded, one that hangs in its init call and a truncated copy are left out with the reason,
// and the host goes on to load the next (POSIX only).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "table/host.h"

namespace fs = std::filesystem;

namespace rh::module {
namespace {

constexpr int32_t kFixtureShader = 9990001;

std::string SignalText(int signal) { return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"; }

// The first `bytes` of the fixture module, in a file of its own.
std::string TruncatedFixture(size_t bytes) {
    const std::string file =
        testing::TempDir() + "truncated_" + std::to_string(bytes) + "_" + std::to_string(getpid()) + ".so";
    std::ifstream in(FIXTURE_MODULE, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), std::streamsize(bytes));
    std::ofstream(file, std::ios::binary).write(data.data(), in.gcount());
    return file;
}

TEST(ModuleStartUpTrial, ModulesThatCrashHangOrDoNotLoadAreLeftOutAndTheNextIsLoaded) {
    struct Case {
        std::string file;
        double seconds;                    // the trial's limit
        std::vector<std::string> reasons;  // parts of the error line; none: the module loads
    };
    const std::string header = TruncatedFixture(64);
    const std::string truncated = TruncatedFixture(4096);  // its segments lie past the end of the file
    const Case cases[] = {
        {CRASH_MODULE, kStartUpTrialSeconds, {"crashed while it was loaded or started (" + SignalText(SIGILL) + ")"}},
        {HANG_MODULE, 1, {HANG_MODULE, "did not return within 1 s; not loaded"}},
        {header, kStartUpTrialSeconds, {header}},  // the loader's own message, as without a trial
        // The loader faults on the missing pages (a bus error; a sanitizer may report it and exit).
        {truncated, kStartUpTrialSeconds, {truncated, "; not loaded"}},
        {FIXTURE_MODULE, kStartUpTrialSeconds, {}},
    };
    Host host;
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        std::vector<Module*> started = host.modules().LoadAll(c.file, errors, c.seconds);
        if (c.reasons.empty()) {
            EXPECT_EQ(started.size(), 1u) << c.file;
            EXPECT_TRUE(errors.empty()) << errors.front();
            continue;
        }
        EXPECT_TRUE(started.empty()) << c.file;
        ASSERT_EQ(errors.size(), 1u) << c.file;
        for (const std::string& reason : c.reasons) EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
    }
    ASSERT_EQ(host.modules().modules().size(), 1u);
    EXPECT_EQ(host.modules().modules()[0]->path(), fs::absolute(FIXTURE_MODULE).lexically_normal().string());
    EXPECT_NE(host.plugins().Find(kFixtureShader, module::kPluginShader), nullptr);
    // The trial's child started the module too; this host's console holds one start-up only.
    EXPECT_EQ(host.console().Lines(), std::vector<std::string>{"fixture module started"});
    fs::remove(header);
    fs::remove(truncated);
}

}  // namespace
}  // namespace rh::module

#endif  // _WIN32
