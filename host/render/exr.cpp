/*
 * Turns a bitmap into an OpenEXR file in memory through tinyexr when the build has it; otherwise
 * ExrAvailable and EncodeExr report that no EXR can be written. EncodeExr splits the interleaved
 * RGB floats into three channel planes. It packs the PictureFacts into custom attributes whose
 * bytes live in local Attribute objects. It then points tinyexr's header and image at these
 * locals, saves, and copies the returned buffer into `exr`. The header only borrows the locals'
 * storage, so they must stay alive until SaveEXRImageToMemory returns.
 */
#include "render/exr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "render/bitmap.h"

#if RH_HAVE_EXR
#include <tinyexr.h>
#endif

namespace rh::render {

#if RH_HAVE_EXR

namespace {

// An attribute's value as the file stores it: little-endian numbers, strings without their end.
struct Attribute {
    std::string name, type;
    std::vector<unsigned char> value;
};

template <typename T>
Attribute Number(const char* name, const char* type, T v) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    unsigned char bytes[sizeof(T)];
    // memcpy copies the value's bytes as they lie in memory without type-punning. The
    // static_assert limits this to the 4- and 8-byte int and double attributes.
    std::memcpy(bytes, &v, sizeof(T));
    Attribute a{name, type, {}};
    // Every build this host runs on is little-endian, as EXR is; copied in that order.
    a.value.assign(bytes, bytes + sizeof(T));
    return a;
}

Attribute Text(const char* name, const std::string& text) { return {name, "string", {text.begin(), text.end()}}; }

}  // namespace

bool ExrAvailable() { return true; }

bool EncodeExr(const HBitmap& bitmap, const PictureFacts& facts, std::string& exr, std::string* error) {
    // Cleared first so that every failing path leaves `exr` empty.
    exr.clear();
    const int32_t w = bitmap.width(), h = bitmap.height();
    if (w <= 0 || h <= 0) {
        if (error) *error = "the picture is empty";
        return false;
    }
    try {
        // EXR keeps channels apart and in the order of their names: B, G, R.
        const size_t pixels = size_t(w) * size_t(h);
        std::vector<float> planes[3];
        for (int c = 0; c < 3; ++c) planes[c].resize(pixels);
        const std::vector<float>& rgb = bitmap.linear();
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) planes[2 - c][i] = rgb[i * 3 + size_t(c)];
        unsigned char* images[3] = {reinterpret_cast<unsigned char*>(planes[0].data()),
                                    reinterpret_cast<unsigned char*>(planes[1].data()),
                                    reinterpret_cast<unsigned char*>(planes[2].data())};

        const Attribute attributes[] = {
            Text("software", facts.software),
            Number("renderhost:samples", "int", int32_t(facts.samples)),
            Number("renderhost:frame", "double", double(facts.frame)),
            Number("renderhost:time", "double", facts.seconds),
            Text("renderhost:intersector", facts.intersector),
        };
        EXRAttribute custom[std::size(attributes)] = {};
        for (size_t i = 0; i < std::size(attributes); ++i) {
            // snprintf cuts a name or type that is too long for tinyexr's fixed arrays and always
            // ends it with a zero.
            std::snprintf(custom[i].name, sizeof custom[i].name, "%s", attributes[i].name.c_str());
            std::snprintf(custom[i].type, sizeof custom[i].type, "%s", attributes[i].type.c_str());
            // tinyexr only reads the value through this pointer, so casting away const is harmless
            // here. The attributes array must still exist when the image is saved.
            custom[i].value = const_cast<unsigned char*>(attributes[i].value.data());
            custom[i].size = int(attributes[i].value.size());
        }

        EXRChannelInfo channels[3] = {};
        int pixel_types[3], requested[3];
        for (int c = 0; c < 3; ++c) {
            // One-letter channel names; the rest of each name array stays zero from the {}
            // initialisation.
            channels[c].name[0] = "BGR"[c];
            pixel_types[c] = requested[c] = TINYEXR_PIXELTYPE_FLOAT;
        }
        EXRHeader header;
        InitEXRHeader(&header);
        header.num_channels = 3;
        header.channels = channels;
        header.pixel_types = pixel_types;
        header.requested_pixel_types = requested;
        header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;
        header.num_custom_attributes = int(std::size(custom));
        header.custom_attributes = custom;

        EXRImage image;
        InitEXRImage(&image);
        image.num_channels = 3;
        image.images = images;
        image.width = w;
        image.height = h;

        unsigned char* memory = nullptr;
        const char* why = nullptr;
        const size_t size = SaveEXRImageToMemory(&image, &header, &memory, &why);
        // A zero size or a null buffer means failure. The message is released with tinyexr's own
        // call, and any buffer with free.
        if (size == 0 || !memory) {
            if (error) *error = std::string("the EXR could not be made: ") + (why ? why : "no reason given");
            if (why) FreeEXRErrorMessage(why);
            std::free(memory);
            return false;
        }
        // If copying into `exr` throws, the buffer is freed before the exception reaches the outer
        // bad_alloc handler.
        try {
            exr.assign(reinterpret_cast<const char*>(memory), size);
        } catch (...) {
            std::free(memory);
            throw;
        }
        std::free(memory);
    } catch (const std::bad_alloc&) {
        // Drops any part of the file already copied before memory ran out.
        exr.clear();
        if (error) *error = "out of memory while making the EXR";
        return false;
    }
    return true;
}

#else

bool ExrAvailable() { return false; }

bool EncodeExr(const HBitmap&, const PictureFacts&, std::string& exr, std::string* error) {
    exr.clear();
    if (error) *error = "this build writes no EXR pictures";
    return false;
}

#endif

}  // namespace rh::render
