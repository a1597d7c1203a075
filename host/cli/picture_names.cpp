/*
 * Turns an output name into per-frame picture names and reads the picture format from its
 * extension. Paths split at the last '/' or '\', so only the last part is searched for '#' runs or
 * an extension and folders pass through unchanged. ParseFrameRange splits "A:B[:S]" at colons and
 * checks each part with WholeNumber.
 */
#include "cli/picture_names.h"

#include <cctype>
#include <vector>

#include "render/exr.h"

namespace rh::cli {

namespace {

// Where the name's last part starts.
size_t LastPartStart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool WholeNumber(const std::string& text, int64_t& value) {
    // std::stoll would skip leading spaces itself, so they are refused here; a sign is still taken
    // ("+5", "-3").
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    try {
        size_t used = 0;
        value = std::stoll(text, &used);
        // Trailing text is refused: "12abc" uses 2 of 5 characters; a value past int64_t throws
        // out_of_range and gives false.
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

const char* PictureFormatName(PictureFormat format) { return format == PictureFormat::Exr ? "exr" : "png"; }

std::optional<PictureFormat> ParsePictureFormat(const std::string& name) {
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Exr})
        if (name == PictureFormatName(f)) return f;
    return std::nullopt;
}

bool FormatBuilt(PictureFormat format) { return format == PictureFormat::Png || render::ExrAvailable(); }

std::string PictureFormatsText() { return render::ExrAvailable() ? "png, exr" : "png"; }

std::string ExtensionOf(const std::string& path) {
    const size_t start = LastPartStart(path);
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name or at the start of the last part is no extension: "a.d/out" and
    // "dir/.png" both give "".
    if (dot == std::string::npos || dot < start || dot == start) return "";  // ".png" alone is a hidden name
    return path.substr(dot);
}

std::optional<PictureFormat> FormatOfName(const std::string& path) {
    const std::string extension = Lower(ExtensionOf(path));
    // A lone "." ("out.") names no format.
    if (extension.size() < 2) return std::nullopt;
    return ParsePictureFormat(extension.substr(1));
}

std::string FrameNumberText(int64_t frame, size_t digits) {
    // The magnitude as an unsigned number: INT64_MIN has no positive int64_t.
    const uint64_t magnitude = frame < 0 ? 0 - uint64_t(frame) : uint64_t(frame);
    std::string text = std::to_string(magnitude);
    // -12 in 4 digits: magnitude 12, padded to "0012", then signed "-0012"; a longer number keeps
    // all its digits.
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return frame < 0 ? "-" + text : text;
}

bool NamesFrameNumber(const std::string& pattern) {
    return pattern.find('#', LastPartStart(pattern)) != std::string::npos;
}

std::string PictureName(const std::string& pattern, int64_t frame, bool numbered) {
    const size_t start = LastPartStart(pattern);
    if (NamesFrameNumber(pattern)) {
        std::string name = pattern.substr(0, start);
        for (size_t i = start; i < pattern.size();) {
            if (pattern[i] != '#') {
                name += pattern[i++];
                continue;
            }
            // The run's length is the width: "shot_##.png" at frame 7 gives "shot_07.png", and
            // each separate run is filled alike.
            size_t run = 0;
            while (i + run < pattern.size() && pattern[i + run] == '#') ++run;
            name += FrameNumberText(frame, run);
            i += run;
        }
        return name;
    }
    if (!numbered) return pattern;
    const std::string extension = ExtensionOf(pattern);
    const std::string number = "_" + FrameNumberText(frame, 4);
    // Without '#': "out.png" at frame 12 gives "out_0012.png"; a name with no extension gets the
    // number at its end.
    return pattern.substr(0, pattern.size() - extension.size()) + number + extension;
}

std::optional<FrameRange> ParseFrameRange(const std::string& text) {
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // One colon or two: "5", "" and "1:2:3:4" are refused, and an empty part ("1:") fails
    // WholeNumber below.
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    FrameRange range;
    if (!WholeNumber(parts[0], range.from) || !WholeNumber(parts[1], range.to)) return std::nullopt;
    if (parts.size() == 3 && !WholeNumber(parts[2], range.step)) return std::nullopt;
    if (range.from > range.to || range.step < 1) return std::nullopt;
    return range;
}

}  // namespace rh::cli
