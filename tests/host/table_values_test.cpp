// The value families as a module sees them: strings, file names, GeData and containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/objects.h"
#include "table/checks.h"
#include "table/families.h"

namespace rh::table {
namespace {

class TableValues : public ::testing::Test {
protected:
    void SetUp() override {
        ClearViolations();
        host = MakeHostTable();
        ASSERT_TRUE(host->string && host->filename && host->gedata && host->container);
    }
    void TearDown() override { EXPECT_EQ(ViolationCount(), 0u) << "a well-formed call was reported"; }

    std::string Text(const HString* s) {
        int32_t len = -1;
        const char* t = host->string->get_utf8(s, &len);
        return std::string(t, size_t(len));
    }

    const HostTable* host = nullptr;
};

TEST_F(TableValues, EveryTableStartsWithItsSize) {
    EXPECT_EQ(host->memory->size, int32_t(sizeof(HMemoryTable)));
    EXPECT_EQ(host->console->size, int32_t(sizeof(HConsoleTable)));
    EXPECT_EQ(host->system->size, int32_t(sizeof(HSystemTable)));
    EXPECT_EQ(host->plugins->size, int32_t(sizeof(HPluginTable)));
    EXPECT_EQ(host->resources->size, int32_t(sizeof(HResourceTable)));
    EXPECT_EQ(host->string->size, int32_t(sizeof(HStringTable)));
    EXPECT_EQ(host->filename->size, int32_t(sizeof(HFilenameTable)));
    EXPECT_EQ(host->gedata->size, int32_t(sizeof(HGeDataTable)));
    EXPECT_EQ(host->container->size, int32_t(sizeof(HContainerTable)));
    EXPECT_EQ(host->node->size, int32_t(sizeof(HNodeTable)));
    EXPECT_EQ(host->api_version, HOST_API_VERSION);
    EXPECT_EQ(MakeHostTable(12999)->api_version, 12999);
    EXPECT_EQ(MakeHostTable(12999), MakeHostTable(12999));
}

TEST_F(TableValues, StringsKeepBytesIncludingNul) {
    HString* a = host->string->alloc();
    HString* b = host->string->alloc();
    host->string->set_utf8(a, "ab\0c", 4);
    EXPECT_EQ(Text(a), std::string("ab\0c", 4));
    host->string->copy(b, a);
    EXPECT_TRUE(host->string->equal(a, b));
    host->string->set_utf8(b, nullptr, 0);
    EXPECT_EQ(Text(b), "");
    EXPECT_FALSE(host->string->equal(a, b));
    host->string->free(a);
    host->string->free(b);
    host->string->free(nullptr);
}

TEST_F(TableValues, FilenameDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/plugins/vornshader/vornshader.so", "/opt/plugins/vornshader"},
        {"vornshader.so", ""},
        {"", ""},
        {"/vornshader.so", "/"},
        {"plugins/vornshader/", "plugins/vornshader"},
    };
    HFilename* f = host->filename->alloc();
    HFilename* dir = host->filename->alloc();
    HString* s = host->string->alloc();
    for (auto [path, expected] : cases) {
        host->string->set_utf8(s, path, int32_t(std::strlen(path)));
        host->filename->set_string(f, s);
        host->filename->get_directory(dir, f);
        host->filename->get_string(dir, s);
        EXPECT_EQ(Text(s), expected) << path;
        EXPECT_EQ(host->filename->is_empty(dir) != 0, std::string(expected).empty()) << path;
        host->filename->get_directory(f, f);  // in place
        host->filename->get_string(f, s);
        EXPECT_EQ(Text(s), expected) << path << " in place";
    }
    host->string->free(s);
    host->filename->free(dir);
    host->filename->free(f);
}

TEST_F(TableValues, GeDataConversions) {
    HGeData* d = host->gedata->alloc();
    EXPECT_EQ(host->gedata->get_type(d), DA_NIL);
    HTime t{};
    host->gedata->get_time(d, &t);
    EXPECT_EQ(t.num, 0.0);
    EXPECT_EQ(t.den, 1.0);

    host->gedata->set_long(d, 7);
    EXPECT_EQ(host->gedata->get_real(d), 7.0);
    struct RealToLong {
        double real;
        int32_t expected;
    };
    const RealToLong cases[] = {{2.9, 2},
                                {-2.9, -2},
                                {1e300, std::numeric_limits<int32_t>::max()},
                                {-1e300, std::numeric_limits<int32_t>::min()},
                                {std::nan(""), 0},
                                {INFINITY, std::numeric_limits<int32_t>::max()}};
    for (auto c : cases) {
        host->gedata->set_real(d, c.real);
        EXPECT_EQ(host->gedata->get_type(d), DA_REAL);
        EXPECT_EQ(host->gedata->get_long(d), c.expected) << c.real;
    }

    HVector v{1, 2, 3}, got{};
    host->gedata->set_vector(d, &v);
    host->gedata->get_vector(d, &got);
    EXPECT_EQ(got.z, 3.0);
    EXPECT_EQ(host->gedata->get_real(d), 0.0);  // not a number type

    HGeData* copy = host->gedata->alloc();
    host->gedata->copy(copy, d);
    EXPECT_EQ(host->gedata->get_type(copy), DA_VECTOR);
    host->gedata->free(copy);
    host->gedata->free(d);
}

TEST_F(TableValues, ContainerGettersAnswerTheDefaultForAbsentOrOtherTypes) {
    const HContainerTable& c = *host->container;
    HContainer* bc = c.alloc();
    c.set_bool(bc, 1004, 1);
    c.set_long(bc, 1, 5);
    c.set_real(bc, 2, 2.5);
    HVector v{1, 2, 3};
    c.set_vector(bc, 3, &v);

    EXPECT_EQ(c.get_bool(bc, 1004, 0), 1);
    EXPECT_EQ(c.get_long(bc, 1004, 9), 1);       // a Bool is a long of 0 or 1
    EXPECT_EQ(c.get_real(bc, 1, 0.0), 5.0);      // a long read as Real converts
    EXPECT_EQ(c.get_long(bc, 2, 9), 9);          // a Real is not a long
    EXPECT_EQ(c.get_real(bc, 3, -1.0), -1.0);    // a vector is not a Real
    EXPECT_EQ(c.get_real(bc, 999, 4.5), 4.5);    // absent
    HTime def{3, 4}, out{};
    c.get_time(bc, 999, &def, &out);
    EXPECT_EQ(out.num, 3.0);
    c.get_time(bc, 999, nullptr, &out);
    EXPECT_EQ(out.den, 1.0);

    HFilename* f = host->filename->alloc();
    HString* s = host->string->alloc();
    host->string->set_utf8(s, "keep", 4);
    host->filename->set_string(f, s);
    c.get_filename(bc, 1000, f);  // absent: unchanged
    host->filename->get_string(f, s);
    EXPECT_EQ(Text(s), "keep");

    HGeData* d = host->gedata->alloc();
    c.get_data(bc, 999, d);
    EXPECT_EQ(host->gedata->get_type(d), DA_NIL);
    c.get_data(bc, 2, d);
    EXPECT_EQ(host->gedata->get_real(d), 2.5);

    HContainer* copy = c.alloc();
    c.copy(copy, bc);
    c.copy(copy, copy);
    EXPECT_TRUE(c.has(copy, 3));
    EXPECT_TRUE(c.remove(copy, 3));
    EXPECT_FALSE(c.remove(copy, 3));
    EXPECT_TRUE(c.has(bc, 3));

    for (HContainer* x : {bc, copy}) c.free(x);
    host->gedata->free(d);
    host->filename->free(f);
    host->string->free(s);
}

}  // namespace
}  // namespace rh::table
