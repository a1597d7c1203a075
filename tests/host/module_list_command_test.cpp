// renderhost list, run as a person would run it (POSIX shells only).
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <string>

namespace {

// exit_code stays -1 when popen fails or the child did not exit normally.
struct CommandRun {
    std::string output;  // stdout and stderr
    int exit_code = -1;
};

// Bounded by timeout(1) so that a hanging command fails the test instead of stalling it.
CommandRun Renderhost(const std::string& args) {
    CommandRun run;
    // 2>&1 sends error text into the same pipe, so the refusal messages can be checked. timeout
    // exits with 124 when it has to kill the command.
    std::string command = "timeout 60 " VORN_RENDERHOST " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    int status = pclose(pipe);
    // A child killed by a signal is reported as -1 rather than a status.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ModuleListCommand, ListsTheFixtureModule) {
    CommandRun run = Renderhost("list --plugins " FIXTURE_PLUGINS_DIR);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("fixture module started"), std::string::npos) << run.output;
    // Matches a whole table row, so the column spacing must stay exactly as the list command
    // prints it.
    EXPECT_NE(run.output.find("9990001  shader   Fixture Shader       no      Xfixture"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1000467  library"), std::string::npos) << run.output;
    // The host prints "still allocated" for leaks. Its absence means the fixture handed back every
    // byte.
    EXPECT_EQ(run.output.find("still allocated"), std::string::npos) << run.output;
}

TEST(ModuleListCommand, BadFoldersAreRefusedWithAReason) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"list --plugins /nonexistent/plugins", "does not exist"},
        {"list --plugins " FIXTURE_RESOURCES_DIR "/resources", "no plug-in module"},
        {"list --plugins " FIXTURE_RESOURCES_DIR "/resources/strings.json", "not a plug-in module"},
        {"list --plugins", "--plugins"},
    };
    for (const auto& c : cases) {
        CommandRun run = Renderhost(c.args);
        EXPECT_NE(run.exit_code, 0) << c.args;
        // 124 is timeout's status on expiry, so a hang is not mistaken for a proper refusal.
        EXPECT_NE(run.exit_code, 124) << c.args << " timed out";
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    }
}

}  // namespace

#endif  // _WIN32
