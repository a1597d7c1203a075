/*
 * Runs the renderhost program's info command on a scene fixture and on a file that is not JSON. It
 * checks that the scene exits with 0 and prints its mesh and render camera, and that the other
 * file exits non-zero with the loader's line-and-column message on standard error. RenderhostInfo
 * sends both streams to files in a temporary folder named after the process id, reads them back,
 * and removes the folder before returning.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct CommandResult {
    int code;
    std::string out, err;
};

// renderhost with a bound on its time, so that a hang fails the test instead of stalling it.
CommandResult RenderhostInfo(const std::string& scene) {
    auto dir = std::filesystem::temp_directory_path() / ("scene_info_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string cmd = "timeout 60 " + std::string(VORN_RENDERHOST) + " info '" + scene + "' >" +
                      (dir / "out").string() + " 2>" + (dir / "err").string();
    int status = std::system(cmd.c_str());
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // A run ended by a signal has no exit status, so code becomes -1, which the failing case also
    // accepts as non-zero.
    CommandResult run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    std::filesystem::remove_all(dir);
    return run;
}

TEST(SceneInfo, PrintsTheDocumentOrTheLoadersMessage) {
    const std::string fixtures = std::string(VORN_FIXTURES_DIR) + "/scenes/";
    CommandResult good = RenderhostInfo(fixtures + "every_kind.scene.json");
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_NE(good.out.find("mesh \"Tetra\""), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("renders through: \"Cam\""), std::string::npos) << good.out;

    CommandResult bad = RenderhostInfo(fixtures + "tetra.obj");
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.err.find("tetra.obj: line 1, column 1: malformed JSON"), std::string::npos) << bad.err;
}

}  // namespace
