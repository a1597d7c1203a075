// Modules that take down the process that loads them: one faults in a static constructor, one
// never answers its init call, and truncated copies of the real module (the loader refuses a
// bare header; a copy cut inside its segments faults the loader itself). renderhost must report
// each and carry on with the next.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "reliability/reliability_support.h"
#include "support/host_session.h"
#include "validate/battery.h"

namespace fs = std::filesystem;

namespace rh::test {
namespace {

constexpr double kRunSeconds = 900;  // a bound on a whole run, never reached unless it hangs

// What the start-up case of one module must say.
struct BrokenModule {
    const char* folder;  // dir/<folder>/<folder>.so
    const char* result;  // of the start-up case; empty: any failure
    std::string detail;  // a part of its detail
    double seconds;      // validate's limit per case when it is run alone
};

std::string SignalText(int signal) { return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"; }

const std::vector<BrokenModule>& BrokenModules() {
    static const std::vector<BrokenModule> modules = {
        {"crash", "crash", SignalText(SIGILL), 60},
        {"hang", "timeout", "timed out", 1},  // only the hanging module waits for its limit
        {"header", "fail", "cannot load", 60},
        // The loader faults on the missing pages (a bus error; a sanitizer may report it and exit).
        {"truncated", "", "", 60},
    };
    return modules;
}

std::string ModuleIn(const std::string& dir, const std::string& folder) {
    return dir + "/" + folder + "/" + folder + module::ModuleExtensions().front();
}

void CopyPrefix(const std::string& from, const std::string& to, size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), std::streamsize(bytes));
    std::ofstream(to, std::ios::binary).write(data.data(), in.gcount());
}

// A plug-in folder with the broken modules and the real one, each in a folder of its own.
void LayOutPlugins(const std::string& dir) {
    for (const char* folder : {"crash", "hang", "header", "truncated", "vornshader"})
        fs::create_directories(dir + "/" + folder);
    fs::copy_file(CRASH_MODULE, ModuleIn(dir, "crash"));
    fs::copy_file(HANG_MODULE, ModuleIn(dir, "hang"));
    CopyPrefix(VornModulePath(), ModuleIn(dir, "header"), 64);       // the ELF header alone
    CopyPrefix(VornModulePath(), ModuleIn(dir, "truncated"), 4096);  // the segments lie past its end
    fs::copy(VORN_PLUGIN_DIR, dir + "/vornshader", fs::copy_options::recursive);
}

struct Row {
    std::string result, detail;
};
using Table = std::map<std::string, Row>;  // by case

// validate's tables, by module: a module's path, a header line, then one line per case.
std::map<std::string, Table> Tables(const std::string& out) {
    static const std::regex row(R"(^(\S+)\s+(pass|fail|skip|crash|timeout|not run)\s+\S+ s  (.*)$)");
    std::map<std::string, Table> tables;
    std::istringstream lines(out);
    std::string module, previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        std::smatch m;
        if (line.rfind("case ", 0) == 0 && line.find("result") != std::string::npos)
            module = previous;
        else if (!module.empty() && std::regex_match(line, m, row))
            tables[module][m[1]] = Row{m[2], m[3]};
        else if (line.empty())
            module.clear();
    }
    return tables;
}

core::ChildResult Validate(const std::string& what, double case_seconds) {
    return core::RunProgram({VORN_RENDERHOST, "validate", what, "--timeout", std::to_string(case_seconds)},
                            kRunSeconds);
}

// The start-up case says what went wrong and no other case was run.
void ExpectReported(const std::map<std::string, Table>& tables, const std::string& file, const BrokenModule& m,
                    const std::string& output) {
    auto table = tables.find(file);
    ASSERT_NE(table, tables.end()) << "no table for " << file << "\n" << output;
    const Row& start = table->second.at(validate::kStartUpCase);
    if (*m.result)
        EXPECT_EQ(start.result, m.result) << file << ": " << start.detail;
    else
        EXPECT_TRUE(start.result == "crash" || start.result == "fail") << file << ": " << start.result;
    EXPECT_NE(start.detail.find(m.detail), std::string::npos) << file << ": " << start.detail;
    for (const std::string& name : validate::FixedCases())
        if (name != validate::kStartUpCase) EXPECT_EQ(table->second.at(name).result, "not run") << file << " " << name;
}

class BrokenModuleTest : public testing::Test {
protected:
    void SetUp() override { LayOutPlugins(dir.path()); }
    TempDir dir{"broken_modules"};
};

TEST_F(BrokenModuleTest, ValidateReportsEachAsAFailedCaseAndExits1) {
    for (const BrokenModule& m : BrokenModules()) {
        const std::string file = ModuleIn(dir.path(), m.folder);
        core::ChildResult run = Validate(file, m.seconds);
        ASSERT_TRUE(run.ExitedWith(1)) << file << ": " << run.Describe() << "\n" << run.output;
        ExpectReported(Tables(run.output), file, m, run.output);
    }
}

TEST_F(BrokenModuleTest, ValidateOfAFolderGoesOnToTheNextModule) {
    // Generous for the real module's cases, which pass; the hanging module costs it once.
    core::ChildResult run = Validate(dir.path(), 15);
    ASSERT_TRUE(run.ExitedWith(1)) << run.Describe() << "\n" << run.output;
    const auto tables = Tables(run.output);
    for (const BrokenModule& m : BrokenModules()) ExpectReported(tables, ModuleIn(dir.path(), m.folder), m, run.output);

    const std::string good = ModuleIn(dir.path(), "vornshader");
    ASSERT_EQ(tables.count(good), 1u) << run.output;
    for (const std::string& name : validate::FixedCases())
        EXPECT_EQ(tables.at(good).at(name).result, "pass") << name << ": " << tables.at(good).at(name).detail;
    EXPECT_NE(run.output.find(" 0 failed; allocation-failure sweep: "), std::string::npos) << run.output;
}

TEST_F(BrokenModuleTest, ListAndRenderLeaveThemOutAndCarryOn) {
    // The commands give a start-up a minute; the hanging module's trial is a host test.
    fs::remove_all(dir.path() + "/hang");
    const std::string picture = dir.path() + "/out.png";
    struct Command {
        std::vector<std::string> args;
        int exit_code;     // list fails when a module was left out; render warns and renders
        std::string done;  // what shows that the host went on
    };
    const Command commands[] = {
        {{"list", "--plugins", dir.path()}, 1, "1028957  shader"},
        {{"render", std::string(VORN_EXAMPLES_DIR) + "/room.scene.json", "-o", picture, "--plugins", dir.path(),
          "--width", "32", "--height", "18", "--frame", "0"},
         0,
         "wrote " + picture},
    };
    for (const Command& c : commands) {
        std::vector<std::string> argv = {VORN_RENDERHOST};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        core::ChildResult run = core::RunProgram(argv, kRunSeconds);
        ASSERT_TRUE(run.ExitedWith(c.exit_code)) << c.args[0] << ": " << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find(c.done), std::string::npos) << run.output;
        const std::string crashed = ModuleIn(dir.path(), "crash") + ": crashed while it was loaded or started (" +
                                    SignalText(SIGILL) + "); not loaded";
        EXPECT_NE(run.output.find(crashed), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(ModuleIn(dir.path(), "header") + ": "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(ModuleIn(dir.path(), "truncated") + ": "), std::string::npos) << run.output;
    }
}

}  // namespace
}  // namespace rh::test
