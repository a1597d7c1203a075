// Resource folders and description files: what loads, and clear refusals for what does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "module/resources.h"

namespace fs = std::filesystem;

namespace rh::module {
namespace {

// A resources/ folder in a fresh temporary directory.
class ResourceFolder : public ::testing::Test {
protected:
    // The random seed and the test name make the folder unique per test and run. remove_all clears
    // anything left from an earlier crash.
    void SetUp() override {
        dir =
            fs::temp_directory_path() / ("rh_res_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "resources" / "descriptions");
    }
    void TearDown() override { fs::remove_all(dir); }

    // `relative` is taken under resources/. The temporary stream is flushed and closed at the end
    // of the statement, before the next load reads it.
    void Write(const std::string& relative, const std::string& text) {
        std::ofstream(dir / "resources" / relative) << text;
    }

    fs::path dir;
};

// Seven parameters, one of each type: filename, real, bool, time, long, vector and string. Only
// the filename has no default.
constexpr const char* kDescription = R"({
  "name": "Xvornshader",
  "parameters": [
    { "id": 1000, "symbol": "SCENE_FILE", "name": "Scene file", "type": "filename" },
    { "id": 1002, "symbol": "FRAME_WIDTH", "name": "Frame width", "type": "real", "default": 100, "min": 0.001 },
    { "id": 1004, "symbol": "FOLLOW_RENDER_TIME", "type": "bool", "default": true },
    { "id": 1005, "symbol": "FIXED_TIME", "type": "time", "default": { "num": 0, "den": 1 } },
    { "id": 7, "symbol": "COUNT", "type": "long", "default": 3, "min": 1, "max": 9 },
    { "id": 8, "symbol": "TINT", "type": "vector", "default": [1, 0.5, 0] },
    { "id": 9, "symbol": "LABEL", "type": "string", "default": "x" }
  ]
})";

TEST_F(ResourceFolder, LoadsStringsAndDescriptions) {
    HandleRegistry handles;
    // String ids may be negative, as "-4" shows.
    Write("strings.json", R"({ "10001": "Vorn Shader", "-4": "minus" })");
    Write("descriptions/Xvornshader.json", kDescription);
    // A non-JSON file in descriptions/ must be skipped, not reported as an error.
    Write("descriptions/notes.txt", "ignored");
    std::string error;
    auto res = LoadResources(handles, dir.string(), error);
    ASSERT_NE(res, nullptr) << error;
    ASSERT_NE(res->FindString(10001), nullptr);
    EXPECT_EQ(*res->FindString(10001), "Vorn Shader");
    EXPECT_EQ(*res->FindString(-4), "minus");
    EXPECT_EQ(res->FindString(10002), nullptr);

    // Looked up by the name that matches the file name Xvornshader.json.
    auto d = res->FindDescription("Xvornshader");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->params.size(), 7u);
    const Parameter* width = d->FindBySymbol("FRAME_WIDTH");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->dtype, module::kDtypeReal);
    EXPECT_EQ(std::get<double>(*width->default_value), 100.0);  // an integer literal is a Real here
    EXPECT_EQ(*width->min, 0.001);
    // The bool default true comes back as the int32 1.
    EXPECT_EQ(std::get<int32_t>(*d->FindById(1004)->default_value), 1);
    EXPECT_EQ(std::get<Time>(*d->FindById(1005)->default_value).den, 1.0);
    // A parameter written without "default" has no value, not a zero.
    EXPECT_FALSE(d->FindById(1000)->default_value.has_value());
    EXPECT_EQ(d->FindById(1004)->name, "FOLLOW_RENDER_TIME");  // the symbol when unnamed
}

// Failure steps in turn: empty path, missing folder, folder without strings.json. Then a minimal
// valid folder loads.
TEST_F(ResourceFolder, MissingPiecesGiveNoResources) {
    HandleRegistry handles;
    std::string error;
    EXPECT_EQ(LoadResources(handles, "", error), nullptr);
    EXPECT_EQ(LoadResources(handles, (dir / "nowhere").string(), error), nullptr);
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    EXPECT_EQ(LoadResources(handles, dir.string(), error), nullptr);  // no strings.json
    EXPECT_NE(error.find("strings.json"), std::string::npos) << error;
    Write("strings.json", "{}");
    // An empty strings object and no description files are enough.
    EXPECT_NE(LoadResources(handles, dir.string(), error), nullptr) << error;  // descriptions are optional
}

TEST_F(ResourceFolder, MalformedFileIsNamedWithItsFault) {
    HandleRegistry handles;
    struct Case {
        const char* file;
        const char* text;
        const char* fault;
    };
    // A string id must parse entirely as a 32-bit integer. "abc" has no digits, "12x" has trailing
    // characters, and 99999999999 exceeds the int32_t range.
    const Case cases[] = {
        {"strings.json", "{ \"10001\": ", "line 1, column 11: malformed JSON"},
        {"strings.json", "[1]", "/: expected a JSON object"},
        {"strings.json", R"({ "abc": "x" })", "/abc: not a 32-bit string id"},
        {"strings.json", R"({ "99999999999": "x" })", "/99999999999: not a 32-bit string id"},
        {"strings.json", R"({ "12x": "x" })", "/12x: not a 32-bit string id"},
        {"strings.json", R"({ "1": 5 })", "/1: expected a string, found number"},
        {"strings.json", R"({ "1": "a", "2": "b", "1": "c" })", "/1: duplicate key"},
        {"descriptions/Xvornshader.json", R"({ "name": "Xother", "parameters": [] })",
         "/name: \"Xother\" is not the file's name"},
    };
    for (const auto& c : cases) {
        // Each case first restores a valid folder, with empty strings.json and no description, so
        // only the case's own file is at fault.
        Write("strings.json", "{}");
        fs::remove(dir / "resources" / "descriptions" / "Xvornshader.json");
        Write(c.file, c.text);
        std::string error;
        EXPECT_EQ(LoadResources(handles, dir.string(), error), nullptr) << c.text;
        // The error has to name both the offending file and the fault within it.
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    }
}

// ParseDescription works on text alone, without a folder. Faults are given as a JSON pointer path
// followed by the reason.
TEST(ModuleDescription, ParseErrorsSayWhereAndWhat) {
    struct Case {
        const char* text;
        const char* fault;
    };
    const Case cases[] = {
        {"", "line 1, column 1: malformed JSON"},
        {R"({ "name": "X", "parameters": [ )", "line 1, column 31: malformed JSON"},
        {"[]", "/: expected a JSON object, found array"},
        {R"({ "parameters": [] })", "/: missing key \"name\""},
        {R"({ "name": "X" })", "/: missing key \"parameters\""},
        {R"({ "name": "X", "parameters": {} })", "/parameters: expected an array, found object"},
        {R"({ "name": "X", "parameters": [], "extra": 1 })", "/extra: unknown key"},
        {R"({ "name": "X", "parameters": [ 5 ] })", "/parameters/0: expected an object, found number"},
        {R"({ "name": "X", "parameters": [ { "symbol": "A", "type": "real" } ] })",
         "/parameters/0: missing key \"id\""},
        {R"({ "name": "X", "parameters": [ { "id": 4294967296, "symbol": "A", "type": "real" } ] })",
         "/parameters/0/id: must be from -2147483648 to 2147483647"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "type": "real" } ] })", "/parameters/0: missing key \"symbol\""},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "colour" } ] })",
         "/parameters/0/type: must be one of real, bool"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real", "defualt": 1 } ] })",
         "/parameters/0/defualt: unknown key"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real", "default": "1" } ] })",
         "/parameters/0/default: expected a number, found string"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "bool", "default": 1 } ] })",
         "/parameters/0/default: expected true or false, found number"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "long", "default": 1.5 } ] })",
         "/parameters/0/default: expected an integer, found number"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "time", "default": { "num": 1, "den": 0 } } ] })",
         "/parameters/0/default/den: must not be 0"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "vector", "default": [1, 2] } ] })",
         "/parameters/0/default: expected an array of 3 numbers"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "string", "min": 0 } ] })",
         "/parameters/0/min: only real and long parameters have bounds"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real", "min": 2, "max": 1 } ] })",
         "/parameters/0/min: is above max"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real", "default": 0, "min": 0.001 } ] })",
         "/parameters/0/default: lies outside min..max"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real" }, { "id": 1, "symbol": "B", "type": "real" } ] })",
         "/parameters/1/id: 1 appears twice"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real" }, { "id": 2, "symbol": "A", "type": "real" } ] })",
         "/parameters/1/symbol: A appears twice"},
        {R"({ "name": "X", "parameters": [ { "id": 1, "symbol": "A", "type": "real", "type": "bool" } ] })",
         "/parameters/0/type: duplicate key"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Every case must yield no description, and the error must contain the expected fault
        // text.
        EXPECT_FALSE(ParseDescription(c.text, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << "\n  gave: " << error;
    }
}

}  // namespace
}  // namespace rh::module
