// Pictures are never left half written: renderhost writes each one to a temporary file beside
// it and renames it over the target only when every write, the flush and the close succeeded.
// A failed write, a killed render or two renders at once leave the old picture or a whole new
// one, never a truncated file.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "e2e/renderhost_test.h"

namespace rh::e2e {
namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Temporary files a writer left in `dir`.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
}

class OutputSafety : public RenderhostTest {
protected:
    std::string Scene() const { return Fixture("split.scene.json"); }

    // A 16 x 8 picture at `path`, its bytes returned: the old picture a later run must keep.
    std::string OldPicture(const std::string& path) {
        ProcessResult run = RunRenderhost({"render", Scene(), "-o", path});
        EXPECT_EQ(run.exit_code, 0) << run.Describe();
        std::string bytes = Bytes(path);
        EXPECT_TRUE(ReadPng(path)) << path;
        return bytes;
    }
};

// A write that fails (a file system that is full, emulated by a file size limit in the child;
// a folder where a picture of the range goes): the picture keeps its old contents, the
// message names the file and the fault, and a range stops at the first failure.
struct WriteFailure {
    const char* name;
    std::vector<std::string> options;  // after "render SCENE -o @OUT/<output>"
    std::string output;
    long long file_size_limit;           // -1: none
    std::string folder_in_the_way;       // made before the run
    std::string failed;                  // the file named by the message
    std::string why;                     // and the fault
    std::vector<std::string> written;    // files written before the failure
    std::vector<std::string> not_there;  // frames after it
    int camera_rays;                     // 128 a frame at 16 x 8, one sample
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

const WriteFailure kWriteFailures[] = {
    {"a full file system",
     {"--width", "64", "--height", "64"},
     "pic.png",
     40,
     "",
     "pic.png",
     "File too large",
     {},
     {},
     64 * 64},
    {"a full file system under a range",
     {"--frames", "0:2"},
     "seq.png",
     40,
     "",
     "seq_0000.png",
     "File too large",
     {},
     {"seq_0001.png", "seq_0002.png"},
     128},
    {"a folder in the way of the second frame",
     {"--frames", "0:2"},
     "seq.png",
     -1,
     "seq_0001.png",
     "seq_0001.png",
     "is a folder",
     {"seq_0000.png"},
     {"seq_0002.png"},
     2 * 128},
};

class WriteFailureTest : public OutputSafety, public testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, KeepsTheOldPictureSaysWhyAndStops) {
    const WriteFailure& c = GetParam();
    std::string old;
    if (c.folder_in_the_way.empty()) {
        old = OldPicture(scratch.File(c.failed));
    } else {
        std::filesystem::create_directory(scratch.File(c.folder_in_the_way));
    }
    std::vector<std::string> args{"render", Scene(), "-o", scratch.File(c.output), "--stats"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildSetup setup;
    setup.file_size_limit = c.file_size_limit;
    ProcessResult run = RunRenderhost(args, setup);

    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, 1) << run.Describe();
    EXPECT_NE(run.err.find("cannot write " + scratch.File(c.failed)), std::string::npos) << run.Describe();
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.Describe();
    if (!old.empty()) EXPECT_EQ(Bytes(scratch.File(c.failed)), old) << "the old picture changed";
    for (const std::string& name : c.written) {
        EXPECT_NE(run.out.find("wrote " + scratch.File(name)), std::string::npos) << run.Describe();
        EXPECT_TRUE(ReadPng(scratch.File(name))) << name;
    }
    size_t wrote = 0;
    for (const std::string& line : Lines(run.out)) wrote += line.rfind("wrote ", 0) == 0;
    EXPECT_EQ(wrote, c.written.size()) << run.Describe();
    for (const std::string& name : c.not_there) EXPECT_FALSE(std::filesystem::exists(scratch.File(name))) << name;
    EXPECT_NE(run.out.find("traces camera: " + std::to_string(c.camera_rays) + "\n"), std::string::npos)
        << "the render goes no further than the failed picture\n"
        << run.Describe();
    EXPECT_TRUE(Leftovers(scratch.path()).empty()) << Leftovers(scratch.path()).front();
}

INSTANTIATE_TEST_SUITE_P(Renderhost, WriteFailureTest, testing::ValuesIn(kWriteFailures), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST_F(OutputSafety, ADeviceAsOutputIsRefusedBeforeRendering) {
    const std::string full = scratch.File("full.png");  // the extension names the format
    std::filesystem::create_symlink("/dev/full", full);
    ProcessResult run = RunRenderhost({"render", Scene(), "-o", full, "--stats"});
    ASSERT_TRUE(run.Exited()) << run.Describe();
    EXPECT_EQ(run.exit_code, 1) << run.Describe();
    EXPECT_NE(run.err.find("cannot write " + full + ": is a device, not a regular file"), std::string::npos)
        << run.Describe();
    EXPECT_EQ(run.out.find("traces camera"), std::string::npos) << "nothing rendered\n" << run.Describe();
}

// Killed while the picture is being written, by SIGKILL or SIGTERM: the child is stopped the
// moment it first creates or changes a file in the picture's folder (inotify), then killed.
// The picture must then be whole: the old one byte for byte while a temporary file was still
// there, else the old one or the whole new one.
class KilledWhileWriting : public OutputSafety, public testing::WithParamInterface<int> {};

TEST_P(KilledWhileWriting, LeavesTheOldPictureWholeOrTheNewOneWhole) {
    const int kill_signal = GetParam();
    const std::string target = scratch.File("pic.png");
    const std::string old = OldPicture(target);

    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    std::unique_ptr<int, void (*)(int*)> closer(&watch, [](int* fd) { close(*fd); });
    ASSERT_GE(inotify_add_watch(watch, scratch.path().c_str(), IN_CREATE | IN_MODIFY), 0) << std::strerror(errno);

    RunningProcess child(RenderhostArgv({"render", Scene(), "-o", target, "--width", "640", "--height", "320"}), {});
    ASSERT_TRUE(child.started());
    bool stopped = false;
    // Bounded: a child that writes nothing ends, and its output pipe then tells nothing more.
    for (int waits = 0; waits < 600 && !stopped; ++waits) {
        pollfd fd{watch, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n > 0) {
            child.Signal(SIGSTOP);
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped) << "nothing was written\n" << child.Wait().Describe();
    const bool before_rename = !Leftovers(scratch.path()).empty();
    child.Signal(kill_signal);
    child.Signal(SIGCONT);
    ProcessResult run = child.Wait();
    ASSERT_TRUE(run.started && !run.timed_out) << run.Describe();

    auto picture = ReadPng(target);
    ASSERT_TRUE(picture) << "the picture is not whole after the kill\n" << run.Describe();
    if (before_rename) {
        EXPECT_EQ(run.signal, kill_signal) << run.Describe();
        EXPECT_EQ(Bytes(target), old) << "killed before the rename, yet the picture changed";
    } else {
        EXPECT_TRUE(Bytes(target) == old || (picture->width == 640 && picture->height == 320));
    }
    RecordProperty("stopped_before_rename", before_rename ? "yes" : "no");
}

INSTANTIATE_TEST_SUITE_P(Renderhost, KilledWhileWriting, testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM"); });

// Two renders to one path at once, a few times over: both succeed, and the picture left is one
// of the two, byte for byte. They take the same time, and their pictures differ in length
// (two frames of the sliding quad), so that writes into one file would show.
TEST_F(OutputSafety, TwoRendersToOnePathLeaveOneWholePicture) {
    const std::vector<std::string> sizes[2] = {{"--width", "160", "--height", "80", "--frame", "0"},
                                               {"--width", "160", "--height", "80", "--frame", "1"}};
    std::string expected[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args{"render", Scene(), "-o", scratch.File("ref" + std::to_string(k) + ".png")};
        args.insert(args.end(), sizes[k].begin(), sizes[k].end());
        ProcessResult run = RunRenderhost(args);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
        expected[k] = Bytes(scratch.File("ref" + std::to_string(k) + ".png"));
    }
    ASSERT_NE(expected[0].size(), expected[1].size());
    const std::string shared = scratch.File("shared.png");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<RunningProcess>> children;
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args{"render", Scene(), "-o", shared};
            args.insert(args.end(), sizes[k].begin(), sizes[k].end());
            children.push_back(std::make_unique<RunningProcess>(RenderhostArgv(args), ChildSetup{}));
        }
        for (auto& child : children) {
            ProcessResult run = child->Wait();
            ASSERT_TRUE(run.Exited()) << run.Describe();
            EXPECT_EQ(run.exit_code, 0) << run.Describe();
        }
        const std::string left = Bytes(shared);
        EXPECT_TRUE(left == expected[0] || left == expected[1]) << "a picture of " << left.size() << " bytes";
        EXPECT_TRUE(Leftovers(scratch.path()).empty());
    }
}

// A symbolic link as the output: the file it names gets the picture, the link stays.
TEST_F(OutputSafety, ALinkAsOutputKeepsTheLinkAndReplacesItsFile) {
    const std::string file = scratch.File("real.png"), link = scratch.File("link.png");
    OldPicture(file);
    std::filesystem::create_symlink("real.png", link);
    ProcessResult run = RunRenderhost({"render", Scene(), "-o", link, "--width", "20", "--height", "10"});
    ASSERT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    auto picture = ReadPng(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 20);
}

}  // namespace
}  // namespace rh::e2e
