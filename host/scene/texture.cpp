#include "scene/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/files.h"

namespace rh::scene {
namespace {

// stb_image allocates as it unpacks, growing a buffer for as long as the compressed data goes
// on: a few megabytes of PNG data can unpack into gigabytes whatever size the header declares.
// While a picture decodes, each allocation is held to what its header and its file size make
// necessary, and a larger one is refused.
thread_local size_t decode_limit = SIZE_MAX;
thread_local bool decode_refused = false;

void* DecodeMalloc(size_t size) {
    if (size > decode_limit) {
        decode_refused = true;
        return nullptr;
    }
    return std::malloc(size);
}

void* DecodeRealloc(void* block, size_t size) {
    if (size > decode_limit) {
        decode_refused = true;
        return nullptr;  // the block stays with stb_image, which frees it
    }
    return std::realloc(block, size);
}

// Holds one decode's allocations to `limit` bytes each on this thread while it lives.
class DecodeLimit {
public:
    explicit DecodeLimit(uint64_t limit) {
        decode_limit = limit < uint64_t(SIZE_MAX) ? size_t(limit) : SIZE_MAX;
        decode_refused = false;
    }
    ~DecodeLimit() { decode_limit = SIZE_MAX; }
    DecodeLimit(const DecodeLimit&) = delete;
    DecodeLimit& operator=(const DecodeLimit&) = delete;
    bool refused() const { return decode_refused; }
};

}  // namespace
}  // namespace rh::scene

#define STBI_MALLOC(size) rh::scene::DecodeMalloc(size)
#define STBI_REALLOC(block, size) rh::scene::DecodeRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace rh::scene {

namespace {

// Picture files larger than this are refused unread.
constexpr uint64_t kMaxImageFileBytes = uint64_t(256) << 20;

enum class PictureFormat { Png, Jpeg };

// The format the first bytes name; a file cut inside its signature still shows which it was.
std::optional<PictureFormat> FormatOf(const uint8_t* bytes, size_t size) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 4 && std::memcmp(bytes, kPng, std::min(size, sizeof kPng)) == 0) return PictureFormat::Png;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 && (size == 2 || bytes[2] == 0xFF))
        return PictureFormat::Jpeg;
    return std::nullopt;
}

uint32_t BigEndian(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

// The size a picture's header declares, read here: stb says no more than "unknown image type"
// of a header it will not describe, one of a picture it finds too large among them.
struct Declared {
    uint32_t width = 0, height = 0;
    std::string fault;  // why there is no size to read
};

Declared DeclaredPng(const uint8_t* bytes, size_t size) {
    Declared d;
    // After the signature, the header chunk: its length (4), "IHDR", the width (4), the height
    // (4); in Apple's variant after a chunk "CgBI", which stb reads too.
    uint64_t at = 8;
    if (size >= at + 8 && std::memcmp(bytes + at + 4, "CgBI", 4) == 0) at += 12 + uint64_t(BigEndian(bytes + at, 4));
    if (uint64_t(size) < at + 16)
        d.fault = "a broken picture: a PNG cut short (it ends inside its header)";
    else if (std::memcmp(bytes + at + 4, "IHDR", 4) != 0)
        d.fault = "a broken picture: a PNG that does not start with its header (IHDR)";
    else
        d.width = BigEndian(bytes + at + 8, 4), d.height = BigEndian(bytes + at + 12, 4);
    return d;
}

// Walks the segments up to the frame header (SOF), which holds the size.
Declared DeclaredJpeg(const uint8_t* bytes, size_t size) {
    Declared d;
    auto broken = [&d](const char* why) {
        d.fault = std::string("a broken picture: a JPEG ") + why;
        return d;
    };
    const char* cut = "cut short (it ends before its frame header)";
    size_t at = 2;  // after the start marker
    for (;;) {
        if (at >= size) return broken(cut);
        if (bytes[at] != 0xFF) return broken("with a marker missing where one belongs");
        while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return broken(cut);
        const uint8_t code = bytes[at++];
        if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length follows
        if (code == 0xDA || code == 0xD9) return broken("with no frame header before its data");
        if (at + 2 > size) return broken(cut);
        const uint32_t length = BigEndian(bytes + at, 2);
        if (length < 2) return broken("with a segment of a wrong length");
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame) {
            at += length;
            continue;
        }
        if (code > 0xC2) {
            d.fault =
                "a JPEG of a kind not read here: lossless or arithmetic-coded (baseline and progressive ones are)";
            return d;
        }
        // Its length (2), the sample precision (1), the height (2), the width (2).
        if (at + 7 > size) return broken(cut);
        d.height = BigEndian(bytes + at + 3, 2);
        d.width = BigEndian(bytes + at + 5, 2);
        return d;
    }
}

// Whether every Huffman table segment (DHT) of a JPEG names at most 256 codes. stb_image 2.27
// builds a table from its 16 code counts without adding them up, and more than 256 write past
// the table into the rest of the decoder's state. The segments are walked as the decoder reads
// them, by their lengths, and through coded data to the next marker; where the decoder would
// stop at a fault first, the walk goes on, so it finds every table the decoder could build.
bool JpegHuffmanTablesFit(const uint8_t* bytes, size_t size) {
    size_t at = 2;  // after the start marker
    while (at < size) {
        if (bytes[at] != 0xFF) return true;  // the decoder stops here: a marker is missing
        while (at < size && bytes[at] == 0xFF) ++at;
        if (at >= size) return true;
        const uint8_t code = bytes[at++];
        if (code == 0xD9) return true;                                                 // the end
        if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length follows
        if (at + 2 > size) return true;
        const size_t length = BigEndian(bytes + at, 2);
        if (code == 0xC4) {
            // As the decoder reads it: tables one after the other while the length lasts, each a
            // class and index byte, 16 counts and as many symbols as they add up to.
            long left = long(length) - 2;
            size_t table = at + 2;
            while (left > 0 && table < size) {
                uint32_t codes = 0;  // past the end the decoder reads zeros
                for (size_t i = 1; i <= 16 && table + i < size; ++i) codes += bytes[table + i];
                if (codes > 256) return false;
                table += 17 + codes;
                left -= long(17 + codes);
            }
        }
        at += length;
        if (code != 0xDA) continue;
        // Coded data follows a scan header, up to the next marker: 0xFF before 0 is a data
        // byte, before a restart marker (0xD0 to 0xD7) the data goes on.
        for (; at + 1 < size; ++at) {
            if (bytes[at] != 0xFF) continue;
            size_t next = at + 1;
            while (next < size && bytes[next] == 0xFF) ++next;
            if (next >= size) return true;
            if (bytes[next] != 0 && (bytes[next] < 0xD0 || bytes[next] > 0xD7)) break;
            at = next;
        }
    }
    return true;
}

// Whether a picture that failed to decode ends before its last chunk or its end marker
// (trailing zero bytes aside).
bool CutShort(PictureFormat format, const uint8_t* bytes, size_t size) {
    while (size > 0 && bytes[size - 1] == 0) --size;
    if (format == PictureFormat::Png)  // IEND has no data, so its checksum (4) ends the file
        return size < 8 || std::memcmp(bytes + size - 8, "IEND", 4) != 0;
    return size < 2 || bytes[size - 2] != 0xFF || bytes[size - 1] != 0xD9;
}

// stb's reason for a failed decode of `format`, in words that follow "a PNG" or "a JPEG".
std::string DecoderFault(PictureFormat format, const char* reason) {
    struct Fault {
        std::optional<PictureFormat> format;  // none: either
        const char* words;
        const char* reasons;  // stb's, each between bars
    };
    constexpr auto kPng = PictureFormat::Png, kJpeg = PictureFormat::Jpeg;
    static const Fault kFaults[] = {
        {kPng, "whose compressed data is damaged",
         "|zlib corrupt|bad zlib header|bad codelengths|bad huffman code|bad dist|bad sizes|read past buffer|"
         "output buffer limit|no preset dict|bad compression|"},
        {kPng, "whose texel data is shorter than its size needs", "|outofdata|not enough pixels|"},
        {kPng, "with no texel data (IDAT)", "|no IDAT|"},
        {kPng, "with a row of an unknown filter", "|invalid filter|"},
        {kPng, "whose header is damaged or of a kind not read here",
         "|first not IHDR|multiple IHDR|bad IHDR len|bad ctype|bad comp method|bad filter method|"
         "bad interlace method|1/2/4/8/16-bit only|0-pixel image|invalid width|"},
        {kPng, "whose palette is damaged or missing", "|invalid PLTE|no PLTE|"},
        {kPng, "whose transparency (tRNS) is damaged or out of place",
         "|bad tRNS len|tRNS after IDAT|tRNS before PLTE|tRNS with alpha|"},
        {kJpeg, "whose coded data is damaged", "|bad huffman code|"},
        {kJpeg, "whose Huffman tables are damaged", "|bad AC huff|bad DC huff|bad DHT header|bad code lengths|"},
        {kJpeg, "whose quantisation tables are damaged", "|bad DQT table|bad DQT type|"},
        {kJpeg, "whose frame header is damaged",
         "|bad TQ|bad SOF len|bad H|bad V|bad component count|no header height|bad DNL height|bad DNL len|"},
        {kJpeg, "whose scan header is damaged", "|bad SOS|bad SOS len|bad SOS component count|"},
        {kJpeg, "with a marker missing where one belongs", "|expected marker|no SOI|"},
        {kJpeg, "with a marker of no known kind", "|unknown marker|"},
        {kJpeg, "with no frame header", "|no SOF|"},
        {kJpeg, "with a segment of a wrong length", "|bad APP len|bad COM len|bad DRI len|"},
        {kJpeg, "whose progressive scans do not fit together", "|can't merge dc and ac|"},
        {kJpeg, "with more than 8 bits a sample (only 8 are read)", "|only 8-bit|"},
        {std::nullopt, "that needs more memory than there is", "|outofmem|"},
    };
    if (!reason) return "that does not decode";
    const std::string key = std::string("|") + reason + "|";
    for (const Fault& f : kFaults)
        if ((!f.format || *f.format == format) && std::strstr(f.reasons, key.c_str())) return f.words;
    // stb names a critical chunk it does not know by its four bytes, which may be anything.
    if (format == kPng && std::strstr(reason, " PNG chunk not known"))
        return "with a chunk it cannot do without of no known kind";
    // Anything else is no reason of this decode's own: stb tries the PNG decoder first, and its
    // JPEG decoder gives up in places without a reason, leaving "bad png sig" behind.
    return "that does not decode";
}

// Texel index `i` (possibly one outside the image) brought inside [0, n) by the wrap mode.
int32_t WrapIndex(int64_t i, int32_t n, Texture::Wrap wrap) {
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return int32_t(i < 0 ? 0 : (i >= n ? n - 1 : i));
        case Texture::Wrap::MirroredRepeat: {
            int64_t m = ((i % (2 * int64_t(n))) + 2 * int64_t(n)) % (2 * int64_t(n));
            return int32_t(m < n ? m : 2 * int64_t(n) - 1 - m);
        }
        case Texture::Wrap::Repeat:
        default: return int32_t(((i % n) + n) % n);
    }
}

// The coordinate reduced to one period of the wrap mode first, so that huge values stay exact
// enough and never overflow an index.
double Reduce(double c, Texture::Wrap wrap) {
    if (!std::isfinite(c)) return 0.0;
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
        case Texture::Wrap::MirroredRepeat: return c - 2.0 * std::floor(c / 2.0);
        case Texture::Wrap::Repeat:
        default: return c - std::floor(c);
    }
}

// The limit of a picture's size, in words.
std::string TexelLimitText() {
    const auto square = std::to_string(uint64_t(std::sqrt(double(kMaxImageTexels))));
    return "at most " + std::to_string(kMaxImageTexels) + " texels (" + square + " x " + square + ")";
}

}  // namespace

std::shared_ptr<const Image> DecodeImage(const uint8_t* bytes, size_t size, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    const std::optional<PictureFormat> format = FormatOf(bytes, size);
    if (!format) return fail("not a PNG or JPEG picture");
    const char* a_kind = *format == PictureFormat::Png ? "a PNG" : "a JPEG";
    if (size > size_t(INT32_MAX)) return fail(std::string(a_kind) + " of more than 2 GiB is too large");
    const Declared declared = *format == PictureFormat::Png ? DeclaredPng(bytes, size) : DeclaredJpeg(bytes, size);
    if (!declared.fault.empty()) return fail(declared.fault);
    if (*format == PictureFormat::Jpeg && !JpegHuffmanTablesFit(bytes, size))
        return fail("a broken picture: a JPEG whose Huffman tables are damaged (one names more than 256 codes)");
    const uint64_t w = declared.width, h = declared.height;
    const std::string texels = std::to_string(w) + " x " + std::to_string(h) + " texels";
    if (w == 0 || h == 0) return fail("a broken picture: " + std::string(a_kind) + " of " + texels);
    if (w * h > kMaxImageTexels) return fail("a picture of " + texels + " is too large: " + TexelLimitText());
    if (w > STBI_MAX_DIMENSIONS || h > STBI_MAX_DIMENSIONS)
        return fail("a picture of " + texels + " is too large: at most " + std::to_string(STBI_MAX_DIMENSIONS) +
                    " texels a side");
    // The most a sound decode takes at once: the compressed data gathered into one buffer, or
    // the unpacked rows (at most 8 bytes a texel, 16-bit RGBA, and a filter byte for each row of
    // each interlace pass), either grown by doubling, with room for JPEG's block padding.
    const uint64_t rows = (w * 8 + 1) * h + 8 * (h + 8);
    DecodeLimit limit(2 * uint64_t(size) + 2 * rows + (uint64_t(1) << 20));
    // stb keeps the reason of its last failure, and a decoder that gives up without one would
    // leave an older one in place ("bad png sig" for a JPEG).
    stbi__g_failure_reason = nullptr;
    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
    if (!decoded) {
        if (limit.refused()) return fail("a broken picture: its data unpacks to more than its size needs");
        if (CutShort(*format, bytes, size))
            return fail("a broken picture: " + std::string(a_kind) + " cut short (" +
                        (*format == PictureFormat::Png ? "it ends before its last chunk, IEND"
                                                       : "it ends before its end marker") +
                        ")");
        return fail("a broken picture: " + std::string(a_kind) + " " + DecoderFault(*format, stbi_failure_reason()));
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(decoded, stbi_image_free);  // also when a copy throws
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->rgba.assign(decoded, decoded + size_t(width) * size_t(height) * 4);
    return image;
}

std::shared_ptr<const Image> LoadImage(const std::string& path, std::string* error) {
    std::string bytes, why;
    if (!core::ReadRegularFile(path, kMaxImageFileBytes, bytes, why)) {
        if (error) *error = why;
        return nullptr;
    }
    return DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}

const char* WrapName(Texture::Wrap wrap) {
    switch (wrap) {
        case Texture::Wrap::ClampToEdge: return "clamp";
        case Texture::Wrap::MirroredRepeat: return "mirror";
        case Texture::Wrap::Repeat:
        default: return "repeat";
    }
}

std::optional<Texture::Wrap> ParseWrapName(const std::string& name) {
    for (Texture::Wrap wrap : {Texture::Wrap::Repeat, Texture::Wrap::ClampToEdge, Texture::Wrap::MirroredRepeat})
        if (name == WrapName(wrap)) return wrap;
    return std::nullopt;
}

Vec3 Texture::Sample(double u, double v) const {
    if (!image || image->width <= 0 || image->height <= 0) return {1, 1, 1};
    const int32_t w = image->width, h = image->height;
    const double x = Reduce(u, wrap_u) * w - 0.5;
    const double y = Reduce(v, wrap_v) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const int32_t xs[2] = {WrapIndex(int64_t(x0), w, wrap_u), WrapIndex(int64_t(x0) + 1, w, wrap_u)};
    const int32_t ys[2] = {WrapIndex(int64_t(y0), h, wrap_v), WrapIndex(int64_t(y0) + 1, h, wrap_v)};
    const double weights[2][2] = {{(1 - fx) * (1 - fy), fx * (1 - fy)}, {(1 - fx) * fy, fx * fy}};
    double rgb[3] = {0, 0, 0};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint8_t* t = &image->rgba[(size_t(ys[j]) * size_t(w) + size_t(xs[i])) * 4];
            for (int c = 0; c < 3; ++c) rgb[c] += weights[j][i] * t[c];
        }
    return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
}

}  // namespace rh::scene
