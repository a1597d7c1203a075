// The host's checked file writing and the text it echoes, on every build (Windows included:
// the writer's rename and flush differ there).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/files.h"
#include "core/printable.h"

namespace rh::core {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    // A missing file gives an empty string, because the failed stream makes the iterator range
    // empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeFiles : public ::testing::Test {
protected:
    // A directory named after the test keeps tests apart, and removing it first clears anything
    // left by an earlier run.
    void SetUp() override {
        dir = fs::path(testing::TempDir()) /
              (std::string("core_files_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing when removal fails.
        fs::remove_all(dir, ignored);
    }
    // Entries counts what is in dir; the tests use it to show that no temporary file is left
    // beside the target.
    size_t Entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
    fs::path dir;
};

TEST_F(WholeFiles, ReplacesAFileWholeAndLeavesNothingElse) {
    const std::string path = (dir / "picture.png").string();
    std::string why;
    // 22 is the length of the first text; writing the shorter "second" afterwards must leave no
    // tail of the longer contents.
    ASSERT_TRUE(WriteFileWhole(path, "first, longer contents", 22, why)) << why;
    ASSERT_TRUE(WriteFileWhole(path, "second", 6, why)) << why;
    EXPECT_EQ(Read(path), "second");
    // A single entry means the writer left no temporary file behind.
    EXPECT_EQ(Entries(), 1u);
    // A zero-length write still yields an existing, empty file.
    ASSERT_TRUE(WriteFileWhole(path, "", 0, why)) << why;
    EXPECT_EQ(Read(path), "");
}

TEST_F(WholeFiles, AMissingFolderOrAFolderInTheWayFailsAndChangesNothing) {
    std::string why;
    EXPECT_FALSE(WriteFileWhole((dir / "none" / "picture.png").string(), "x", 1, why));
    EXPECT_NE(why.find("does not exist"), std::string::npos) << why;
    fs::create_directory(dir / "taken.png");
    // A folder at the target path is refused and stays a folder, and the count of 1 shows nothing
    // else was created.
    EXPECT_FALSE(WriteFileWhole((dir / "taken.png").string(), "x", 1, why));
    EXPECT_EQ(why, "is a folder, not a file");
    EXPECT_TRUE(fs::is_directory(dir / "taken.png"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(WholeFiles, ReadsARegularFileAndNamesWhatIsNot) {
    const std::string path = (dir / "scene.json").string();
    std::ofstream(path, std::ios::binary) << "{}";
    std::string text, why;
    ASSERT_TRUE(ReadRegularFile(path, 2, text, why)) << why;
    EXPECT_EQ(text, "{}");
    // Reading a directory is refused with the same message the writer gives.
    EXPECT_FALSE(ReadRegularFile(dir.string(), 2, text, why));
    EXPECT_EQ(why, "is a folder, not a file");
    // CheckFile reports a Missing kind for an absent path, and for the 2-byte file written above
    // it reports size 2.
    EXPECT_EQ(CheckFile((dir / "none").string()).kind, FileCheck::Kind::Missing);
    EXPECT_EQ(CheckFile(path).size, 2u);
}

TEST(Printable, EscapesControlsAndCutsInTheMiddle) {
    const std::string long_path = "/" + std::string(300, 'a') + "/file.png";
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"plain/path.png", "plain/path.png"},
        {"tab\tnew\nline\rreturn", "tab\\tnew\\nline\\rreturn"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {"del\x7f", "del\\x7f"},
        {"\xc3\xbc ok, \xe2\x82\xac ok", "\xc3\xbc ok, \xe2\x82\xac ok"},
        {"c1 \xc2\x9b csi", "c1 \\u009b csi"},
        {"bad \xff\xfe, cut \xe2\x82, overlong \xc0\xaf", "bad \\xff\\xfe, cut \\xe2\\x82, overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;

    // long_path is 1 + 300 + 9 = 310 characters; cut to 60, it must keep the start, an ellipsis
    // and the whole "/file.png" end.
    const std::string cut = Printable(long_path, 60);
    EXPECT_LE(cut.size(), 60u);
    EXPECT_EQ(cut.rfind("/aaaaaaaaaaaaaaaaa", 0), 0u) << cut;
    EXPECT_NE(cut.find("..."), std::string::npos) << cut;
    EXPECT_EQ(cut.substr(cut.size() - 9), "/file.png") << cut;
    // Escapes and characters are never split by the cut.
    const std::string escapes = Printable(std::string(100, '\x1b'), 20);
    // Each byte prints as a four-character escape: 4 + 3 for "..." + 3 x 4 = 19 characters, which
    // fits in 20, while one more escape would need 23.
    EXPECT_EQ(escapes, "\\x1b...\\x1b\\x1b\\x1b");
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\xc3\xbc";
    const std::string cut_umlauts = Printable(umlauts, 31);
    // The input is 80 bytes of one repeated two-byte sequence. The cut keeps 8 bytes in front,
    // "...", and 18 bytes at the end, 29 in all within 31, so no pair is split.
    EXPECT_EQ(cut_umlauts, "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc..." + umlauts.substr(0, 18));
    // Running Printable again leaves the text unchanged, which shows the cut produced no broken
    // sequence to escape.
    EXPECT_EQ(Printable(cut_umlauts), cut_umlauts) << "still UTF-8";
}

}  // namespace
}  // namespace rh::core
