// The parameters of render settings, as their container holds them.
#pragma once

#include <cstdint>

namespace rh::scene {

enum RenderSetting : int32_t {
    kSettingWidth = 5008,  // Long, pixels
    kSettingHeight = 5009,
    kSettingFrameSequence = 5016,  // Long: kFrameSequenceManual, or a mode of render/render_settings.h
    kSettingFrameFrom = 5017,      // Time
    kSettingFrameTo = 5018,
    kSettingSaveImage = 5076,           // Bool
    kSettingThreads = 5900,             // Long: worker threads, 0 = one per core (ours)
    kSettingSamples = 5901,             // Long: samples per pixel (ours)
    kSettingGlobalIllumination = 5902,  // Bool (ours)
    kSettingBackground = 5903,          // Vector: the colour of rays that hit nothing (ours)
    kSettingAmbient = 5904,             // Vector: the ambient light (ours)
    kSettingSavePath = 5905,            // Filename: where the picture is written with kSettingSaveImage (ours)
};
// The frame sequence from kSettingFrameFrom to kSettingFrameTo.
constexpr int32_t kFrameSequenceManual = 0;

}  // namespace rh::scene
