/*
 * Checks HBitmap's size limits, its colour-to-byte conversion and PNG output. Also checks how
 * ReadRenderSettings turns a settings container into a list of frame times, thread and sample
 * counts. Each test builds its own HandleRegistry, so nothing is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "render/bitmap.h"
#include "render/render_settings.h"
#include "scene/settings.h"

namespace rh::render {
namespace {

TEST(RenderBitmap, InitAcceptsUsableSizesOnly) {
    HandleRegistry handles;
    struct Case {
        int32_t w, h, depth, result;
    };
    // Zero or negative sides, depth 16 and a side beyond kMaxBitmapSide are all refused with
    // kImageOutOfMemory. So is 16384 by 16384.
    const Case cases[] = {
        {120, 80, 24, render::kImageOk},
        {1, 1, 32, render::kImageOk},
        {0, 80, 24, render::kImageOutOfMemory},
        {120, -1, 24, render::kImageOutOfMemory},
        {120, 80, 16, render::kImageOutOfMemory},
        {kMaxBitmapSide + 1, 1, 24, render::kImageOutOfMemory},
        {16384, 16384, 24, render::kImageOutOfMemory},
    };
    for (const auto& c : cases) {
        HBitmap b(handles);
        EXPECT_EQ(b.Init(c.w, c.h, c.depth), c.result) << c.w << "x" << c.h << "x" << c.depth;
        // After a refused Init the width reads 0.
        EXPECT_EQ(b.width(), c.result == render::kImageOk ? c.w : 0);
    }
}

TEST(RenderBitmap, ColoursToBytesClampAndRoundWithoutGamma) {
    HandleRegistry handles;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN and negatives map to 0, and values at or above 1 clamp to 255. Rounding goes to nearest:
    // 1/510 gives 0.5 and becomes 1, 0.5 gives 127.5 and becomes 128, and 0.998 gives about 254.49
    // and becomes 254.
    const std::pair<double, int> cases[] = {{nan, 0},   {-inf, 0},    {-0.5, 0},  {0.0, 0},   {1.0 / 510, 1},
                                            {0.5, 128}, {0.998, 254}, {1.0, 255}, {7.0, 255}, {inf, 255}};
    for (auto [c, byte] : cases) EXPECT_EQ(ToByte(c), byte) << c;
}

TEST(RenderBitmap, WritesPngAndReportsUnwritablePaths) {
    HandleRegistry handles;
    HBitmap b(handles);
    ASSERT_EQ(b.Init(3, 2), render::kImageOk);
    b.SetPixel(2, 1, Vec3{1, 0.5, 0});
    int32_t r, g, bl;
    b.GetPixel(2, 1, r, g, bl);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 188);  // sRGB-encoded
    EXPECT_EQ(bl, 0);

    std::string path = ::testing::TempDir() + "render_bitmap_test.png";
    std::string error;
    ASSERT_TRUE(WritePng(b, path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    // A PNG file starts with one byte, then the letters PNG.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    std::remove(path.c_str());

    EXPECT_FALSE(WritePng(b, "/nonexistent-dir/x.png", &error));
    EXPECT_FALSE(error.empty());
    HBitmap empty(handles);
    // An uninitialised bitmap cannot be written.
    EXPECT_FALSE(WritePng(empty, path, &error));
}

TEST(RenderSettingsTest, FrameRanges) {
    HandleRegistry handles;
    struct Case {
        const char* name;
        int32_t mode;  // -1: absent
        Time from, to;
        std::vector<double> seconds;
    };
    // The current time used when the mode is absent or "current".
    const Time now{0.123, 1};
    // The 10.0 argument spaces frames by one tenth of a second: 1/10 to 3/10 gives 0.1, 0.2 and
    // 0.3. "all" runs from 0 to 0.2, the last argument. A range whose end is before its start
    // yields only the start frame.
    const Case cases[] = {
        {"absent mode: the current time exactly", -1, {0, 1}, {0, 1}, {0.123}},
        {"current", kFrameSequenceCurrent, {0, 1}, {5, 1}, {0.123}},
        {"manual single", scene::kFrameSequenceManual, {0.123, 1}, {0.123, 1}, {0.123}},
        {"manual three frames", scene::kFrameSequenceManual, {1, 10}, {3, 10}, {0.1, 0.2, 0.3}},
        {"manual backwards: the first alone", scene::kFrameSequenceManual, {5, 10}, {1, 10}, {0.5}},
        {"all: up to the last key", kFrameSequenceAll, {0, 1}, {0, 1}, {0.0, 0.1, 0.2}},
    };
    for (const auto& c : cases) {
        Container settings;
        if (c.mode >= 0) settings.SetLong(scene::kSettingFrameSequence, c.mode);
        settings.SetTime(scene::kSettingFrameFrom, c.from);
        settings.SetTime(scene::kSettingFrameTo, c.to);
        RenderSettings s = ReadRenderSettings(settings, 10.0, now, 0.2);
        ASSERT_EQ(s.frames.size(), c.seconds.size()) << c.name;
        for (size_t i = 0; i < c.seconds.size(); ++i) EXPECT_NEAR(Seconds(s.frames[i]), c.seconds[i], 1e-12) << c.name;
    }
    // An enormous manual range is capped at a million frames.
    Container huge;
    huge.SetLong(scene::kSettingFrameSequence, scene::kFrameSequenceManual);
    huge.SetTime(scene::kSettingFrameTo, Time{1e300, 1});
    EXPECT_LE(ReadRenderSettings(huge, 30.0, now, 0).frames.size(), 1000000u);
    // A negative thread count and zero samples are both raised to usable values.
    Container threads;
    threads.SetLong(scene::kSettingThreads, -4);
    threads.SetLong(scene::kSettingSamples, 0);
    RenderSettings s = ReadRenderSettings(threads, 30.0, now, 0);
    EXPECT_GE(s.threads, 1);
    EXPECT_EQ(s.samples, 1);
}

}  // namespace
}  // namespace rh::render
