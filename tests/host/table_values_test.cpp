// The value families as a module sees them: strings, file names, GeData and containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/objects.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::table {
namespace {

// Fixture that takes the host's table before each test and, on tear-down, fails the test if the
// host recorded any violation, so every call in these tests must be well-formed.
class TableValues : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = host.table();
        // These four families are dereferenced by the tests below; a null one stops the test here
        // instead of crashing later.
        ASSERT_TRUE(table_->string && table_->filename && table_->gedata && table_->container);
    }
    void TearDown() override { EXPECT_EQ(host.violations().Count(), 0u) << "a well-formed call was reported"; }

    // Builds the result from the length that get_utf8 reports rather than from a terminator, so
    // bytes after an embedded NUL are kept.
    std::string Text(const HString* s) {
        int32_t len = -1;
        const char* t = table_->string->get_utf8(s, &len);
        return std::string(t, size_t(len));
    }

    Host host;
    const HostTable* table_ = nullptr;
};

// Each family's leading size field must equal the size of the struct this test was compiled with,
// and the table must carry HOST_API_VERSION.
TEST_F(TableValues, EveryTableStartsWithItsSize) {
    EXPECT_EQ(table_->memory->size, int32_t(sizeof(HMemoryTable)));
    EXPECT_EQ(table_->console->size, int32_t(sizeof(HConsoleTable)));
    EXPECT_EQ(table_->system->size, int32_t(sizeof(HSystemTable)));
    EXPECT_EQ(table_->plugins->size, int32_t(sizeof(HPluginTable)));
    EXPECT_EQ(table_->resources->size, int32_t(sizeof(HResourceTable)));
    EXPECT_EQ(table_->string->size, int32_t(sizeof(HStringTable)));
    EXPECT_EQ(table_->filename->size, int32_t(sizeof(HFilenameTable)));
    EXPECT_EQ(table_->gedata->size, int32_t(sizeof(HGeDataTable)));
    EXPECT_EQ(table_->container->size, int32_t(sizeof(HContainerTable)));
    EXPECT_EQ(table_->node->size, int32_t(sizeof(HNodeTable)));
    EXPECT_EQ(table_->api_version, HOST_API_VERSION);
}

TEST_F(TableValues, DecoratedTablesAreCopiesThatStayAsHandedOut) {
    // The decorator edits a copy of the table; Copy gives a writable copy of one family, so
    // clearing get_width leaves the host's own bitmap family untouched.
    host.DecorateTables([](Host::TableEdit& edit) {
        edit.table.api_version = 12999;
        edit.Copy(edit.table.bitmap).get_width = nullptr;
    });
    HostTable* old = host.table();
    EXPECT_NE(old, table_);
    EXPECT_EQ(old->api_version, 12999);
    EXPECT_EQ(host.table(), old) << "made once per decoration";
    EXPECT_EQ(old->render, table_->render) << "families the decorator left are the host's own";
    EXPECT_EQ(old->bitmap->get_width, nullptr);
    EXPECT_NE(table_->bitmap->get_width, nullptr) << "the host's own family is never written";
    // Passing nullptr ends decoration: later calls to table() return the host's table again, while
    // the decorated pointer handed out earlier keeps its edited values.
    host.DecorateTables(nullptr);
    EXPECT_EQ(host.table()->api_version, HOST_API_VERSION);
    EXPECT_EQ(old->api_version, 12999) << "a table handed out stays as it was";
    EXPECT_EQ(table_->api_version, HOST_API_VERSION);
}

TEST_F(TableValues, StringsKeepBytesIncludingNul) {
    HString* a = table_->string->alloc();
    HString* b = table_->string->alloc();
    // The explicit length of 4 stores the NUL at index 2 and the byte after it.
    table_->string->set_utf8(a, "ab\0c", 4);
    EXPECT_EQ(Text(a), std::string("ab\0c", 4));
    table_->string->copy(b, a);
    EXPECT_TRUE(table_->string->equal(a, b));
    // A null pointer with length 0 empties the string, which then differs from a.
    table_->string->set_utf8(b, nullptr, 0);
    EXPECT_EQ(Text(b), "");
    EXPECT_FALSE(table_->string->equal(a, b));
    table_->string->free(a);
    table_->string->free(b);
    // Freeing null must not be reported as a violation, which TearDown checks.
    table_->string->free(nullptr);
}

TEST_F(TableValues, FilenameDirectory) {
    // The directory is the text before the last slash: a bare name or an empty path gives "", a
    // root file keeps "/", and a trailing slash is dropped, so "plugins/vornshader/" gives
    // "plugins/vornshader".
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/plugins/vornshader/vornshader.so", "/opt/plugins/vornshader"},
        {"vornshader.so", ""},
        {"", ""},
        {"/vornshader.so", "/"},
        {"plugins/vornshader/", "plugins/vornshader"},
    };
    HFilename* f = table_->filename->alloc();
    HFilename* dir = table_->filename->alloc();
    HString* s = table_->string->alloc();
    // The same three handles are reused, so each set_string must fully replace the previous case's
    // path.
    for (auto [path, expected] : cases) {
        table_->string->set_utf8(s, path, int32_t(std::strlen(path)));
        table_->filename->set_string(f, s);
        table_->filename->get_directory(dir, f);
        table_->filename->get_string(dir, s);
        EXPECT_EQ(Text(s), expected) << path;
        // is_empty must agree with the text, including for a bare file name whose directory is
        // empty.
        EXPECT_EQ(table_->filename->is_empty(dir) != 0, std::string(expected).empty()) << path;
        // Source and destination are the same handle, so get_directory must read f before
        // overwriting it.
        table_->filename->get_directory(f, f);  // in place
        table_->filename->get_string(f, s);
        EXPECT_EQ(Text(s), expected) << path << " in place";
    }
    table_->string->free(s);
    table_->filename->free(dir);
    table_->filename->free(f);
}

TEST_F(TableValues, GeDataConversions) {
    HGeData* d = table_->gedata->alloc();
    // A fresh GeData is nil, and reading a time from it gives 0 over 1 rather than a zero
    // denominator.
    EXPECT_EQ(table_->gedata->get_type(d), DA_NIL);
    HTime t{};
    table_->gedata->get_time(d, &t);
    EXPECT_EQ(t.num, 0.0);
    EXPECT_EQ(t.den, 1.0);

    table_->gedata->set_long(d, 7);
    EXPECT_EQ(table_->gedata->get_real(d), 7.0);
    struct RealToLong {
        double real;
        int32_t expected;
    };
    // Reals convert by truncating toward zero and saturating: 1e300 and infinity clamp to the
    // int32 maximum, -1e300 to the minimum, and NaN gives 0.
    const RealToLong cases[] = {{2.9, 2},
                                {-2.9, -2},
                                {1e300, std::numeric_limits<int32_t>::max()},
                                {-1e300, std::numeric_limits<int32_t>::min()},
                                {std::nan(""), 0},
                                {INFINITY, std::numeric_limits<int32_t>::max()}};
    for (auto c : cases) {
        table_->gedata->set_real(d, c.real);
        // set_real replaces whatever type was held before, here the long from the earlier set.
        EXPECT_EQ(table_->gedata->get_type(d), DA_REAL);
        EXPECT_EQ(table_->gedata->get_long(d), c.expected) << c.real;
    }

    HVector v{1, 2, 3}, got{};
    table_->gedata->set_vector(d, &v);
    table_->gedata->get_vector(d, &got);
    EXPECT_EQ(got.z, 3.0);
    EXPECT_EQ(table_->gedata->get_real(d), 0.0);  // not a number type

    HGeData* copy = table_->gedata->alloc();
    table_->gedata->copy(copy, d);
    EXPECT_EQ(table_->gedata->get_type(copy), DA_VECTOR);
    table_->gedata->free(copy);
    table_->gedata->free(d);
}

TEST_F(TableValues, ContainerGettersAnswerTheDefaultForAbsentOrOtherTypes) {
    const HContainerTable& c = *table_->container;
    HContainer* bc = c.alloc();
    c.set_bool(bc, 1004, 1);
    c.set_long(bc, 1, 5);
    c.set_real(bc, 2, 2.5);
    HVector v{1, 2, 3};
    c.set_vector(bc, 3, &v);

    EXPECT_EQ(c.get_bool(bc, 1004, 0), 1);
    EXPECT_EQ(c.get_long(bc, 1004, 9), 1);     // a Bool is a long of 0 or 1
    EXPECT_EQ(c.get_real(bc, 1, 0.0), 5.0);    // a long read as Real converts
    EXPECT_EQ(c.get_long(bc, 2, 9), 9);        // a Real is not a long
    EXPECT_EQ(c.get_real(bc, 3, -1.0), -1.0);  // a vector is not a Real
    EXPECT_EQ(c.get_real(bc, 999, 4.5), 4.5);  // absent
    // With id 999 absent, get_time copies the given default, so out.num becomes 3; with a null
    // default, out still gets a denominator of 1.
    HTime def{3, 4}, out{};
    c.get_time(bc, 999, &def, &out);
    EXPECT_EQ(out.num, 3.0);
    c.get_time(bc, 999, nullptr, &out);
    EXPECT_EQ(out.den, 1.0);

    HFilename* f = table_->filename->alloc();
    HString* s = table_->string->alloc();
    table_->string->set_utf8(s, "keep", 4);
    table_->filename->set_string(f, s);
    c.get_filename(bc, 1000, f);  // absent: unchanged
    table_->filename->get_string(f, s);
    EXPECT_EQ(Text(s), "keep");

    HGeData* d = table_->gedata->alloc();
    // Reading an absent id resets d to nil, while id 2 yields the stored real.
    c.get_data(bc, 999, d);
    EXPECT_EQ(table_->gedata->get_type(d), DA_NIL);
    c.get_data(bc, 2, d);
    EXPECT_EQ(table_->gedata->get_real(d), 2.5);

    HContainer* copy = c.alloc();
    c.copy(copy, bc);
    // Copying a container onto itself must leave its entries intact.
    c.copy(copy, copy);
    EXPECT_TRUE(c.has(copy, 3));
    // remove answers true only while the id is present; bc still has id 3 afterwards, so the copy
    // does not share storage with its source.
    EXPECT_TRUE(c.remove(copy, 3));
    EXPECT_FALSE(c.remove(copy, 3));
    EXPECT_TRUE(c.has(bc, 3));

    for (HContainer* x : {bc, copy}) c.free(x);
    table_->gedata->free(d);
    table_->filename->free(f);
    table_->string->free(s);
}

}  // namespace
}  // namespace rh::table
