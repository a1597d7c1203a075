// Every reader of the host refuses a name that is not a regular file (a named pipe, a device,
// a folder, a loop of symbolic links) with the same words, and none of them waits on it; the
// writer of pictures refuses the same names and replaces a file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/files.h"
#include "core/handles.h"
#include "module/resources.h"
#include "reliability/reliability_support.h"
#include "scene/loader.h"
#include "scene/obj_mesh.h"
#include "scene/texture.h"

namespace rh::test {
namespace {

namespace fs = std::filesystem;

// What is put at a name, and the words that must name it.
struct Kind {
    // Shown in the trace of each case and, in the writer test, used as the file name itself, so a
    // name such as "a named pipe" carries spaces.
    const char* label;
    // Creates the kind at the given path; the folder that holds it must already exist.
    std::function<void(const std::string& path)> make;
    // The writer must give exactly these words, and each reader's message must contain them.
    const char* words;
};

// A device is reached through a symbolic link to /dev/zero, so a check that looked only at the
// link itself would not see it; reading /dev/zero never ends, and opening a named pipe for reading
// blocks until a writer opens it, which is why a reader must check the kind before it reads.
const Kind kKinds[] = {
    {"a named pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     "is a named pipe (FIFO), not a regular file"},
    {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, "is a device, not a regular file"},
    {"a folder", [](const std::string& p) { fs::create_directory(p); }, "is a folder, not a file"},
    {"a loop of symbolic links",
     [](const std::string& p) {
         // The first link points at a name that does not exist yet, which is allowed; the second
         // closes the loop, so resolving either name never reaches a file.
         fs::create_symlink(p + ".other", p);
         fs::create_symlink(p, p + ".other");
     },
     "is a loop of symbolic links"},
};

// A reader of the host, handed the name `file` inside the folder `dir`; false with a message.
struct Reader {
    const char* label;
    const char* file;  // where the kind is put, relative to dir
    std::function<bool(const std::string& dir, std::string& message)> read;
};

// Each reader that needs one builds a fresh HandleRegistry, so nothing carries from one case to
// the next.
const Reader kReaders[] = {
    {"the checked read", "x.json",
     [](const std::string& dir, std::string& message) {
         std::string text;
         return core::ReadRegularFile(dir + "/x.json", 1 << 20, text, message);
     }},
    {"the scene loader", "x.scene.json",
     [](const std::string& dir, std::string& message) {
         HandleRegistry handles;
         return scene::LoadScene(handles, dir + "/x.scene.json", scene::LoadOptions{}, &message) != nullptr;
     }},
    {"the mesh loader", "x.obj",
     [](const std::string& dir, std::string& message) {
         return scene::LoadObjMesh(dir + "/x.obj", &message) != nullptr;
     }},
    {"the picture loader", "x.png",
     [](const std::string& dir, std::string& message) {
         return scene::LoadImage(dir + "/x.png", &message) != nullptr;
     }},
    {"a texture of a scene", "x.png",
     [](const std::string& dir, std::string& message) {
         HandleRegistry handles;
         const std::string text = R"({"materials": [{"name": "m", "color": {"texture": {"file": "x.png"}}}]})";
         // The text is given directly, and the scene path only serves to resolve x.png beside it.
         return scene::LoadSceneText(handles, text, dir + "/x.scene.json", scene::LoadOptions{}, &message) != nullptr;
     }},
    {"the string table of module resources", "resources/strings.json",
     [](const std::string& dir, std::string& message) {
         HandleRegistry handles;
         return module::LoadResources(handles, dir, message) != nullptr;
     }},
    {"a description of module resources", "resources/descriptions/Xthing.json",
     [](const std::string& dir, std::string& message) {
         // A valid string table is written first, so that the loader gets past it and reaches the
         // description file.
         std::ofstream(dir + "/resources/strings.json") << "{}";  // valid, beside it
         HandleRegistry handles;
         return module::LoadResources(handles, dir, message) != nullptr;
     }},
};

// Runs each of the seven readers against each of the four kinds, 28 cases in all.
TEST(FileKinds, EveryReaderRefusesWhatIsNoRegularFileWithoutWaiting) {
    // If any reader blocks, for example on the named pipe, the program ends after 120 seconds
    // instead of hanging.
    Watchdog watchdog("FileKinds.EveryReaderRefuses", std::chrono::seconds(120));
    TempDir root("reliability_file_kinds");
    int n = 0;
    for (const Reader& reader : kReaders)
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(reader.label) + ", " + kind.label);
            // A numbered folder per case (0 to 27) keeps the picture loader and the texture case,
            // which both use x.png, from meeting.
            const std::string dir = root.path() + "/" + std::to_string(n++);
            // Made in every case, so the parent folder of every reader's file exists before the
            // kind is put there.
            fs::create_directories(dir + "/resources/descriptions");
            kind.make(dir + "/" + reader.file);
            std::string message;
            // The read must fail, and its message must name the kind in the shared words.
            EXPECT_FALSE(reader.read(dir, message));
            EXPECT_NE(message.find(kind.words), std::string::npos) << message;
        }
}

TEST(FileKinds, TheWriterRefusesTheSameNames) {
    TempDir root("reliability_file_kinds_write");
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.label);
        const std::string path = root.path() + "/" + kind.label;
        kind.make(path);
        // WhyNotWritable returns the same words as the readers give.
        EXPECT_EQ(core::WhyNotWritable(path), kind.words);
        std::string why;
        // The write must fail for the same reason and report the same words.
        EXPECT_FALSE(core::WriteFileWhole(path, "png", 3, why));
        EXPECT_EQ(why, kind.words);
    }
    // An empty answer means the name can be written, as here with a new name in an existing
    // folder.
    EXPECT_EQ(core::WhyNotWritable(root.path() + "/new.png"), "");
    // A missing parent folder is named with its full path.
    EXPECT_EQ(core::WhyNotWritable(root.path() + "/none/new.png"),
              "the folder " + root.path() + "/none does not exist");
}

TEST(FileKinds, TheCheckedReadKeepsToItsLimit) {
    TempDir root("reliability_file_limit");
    const std::string file = root.Write("hundred.json", std::string(100, 'a'));
    std::string text, why;
    // The limit is inclusive: a file of exactly 100 bytes is read at a limit of 100.
    EXPECT_TRUE(core::ReadRegularFile(file, 100, text, why)) << why;
    EXPECT_EQ(text.size(), 100u);
    EXPECT_FALSE(core::ReadRegularFile(file, 99, text, why));
    EXPECT_EQ(why, "larger than 99 bytes");
    // The text of the earlier successful read must not survive a failed one.
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(core::ReadRegularFile(root.path() + "/none.json", 100, text, why));
    EXPECT_EQ(why, "cannot be read: it does not exist");
}

}  // namespace
}  // namespace rh::test
