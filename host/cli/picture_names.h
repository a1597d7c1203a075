// Where renderhost render writes its pictures and in which format: the output name with its
// frame number, as command-line renderers name frames, and the format its extension names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rh::cli {

enum class PictureFormat { Png, Exr };

const char* PictureFormatName(PictureFormat format);  // "png", "exr"
std::optional<PictureFormat> ParsePictureFormat(const std::string& name);
// Whether this build writes the format (EXR needs its library).
bool FormatBuilt(PictureFormat format);
// The formats this build writes: "png, exr" or "png".
std::string PictureFormatsText();
// The format a file name's extension names, in any case (".png", ".EXR"); nothing for another
// extension or none.
std::optional<PictureFormat> FormatOfName(const std::string& path);
// The extension of the name's last part, as written ("" when it has none).
std::string ExtensionOf(const std::string& path);

// "-": the picture goes to standard output.
inline bool IsStandardOutput(const std::string& path) { return path == "-"; }

// A frame number in `digits` digits at least: the sign first, then the digits padded with
// zeros ("0012", "-0012" for 4; "12345" needs more).
std::string FrameNumberText(int64_t frame, size_t digits);

// Whether the name's last part holds a run of '#', which a frame number takes.
bool NamesFrameNumber(const std::string& pattern);

// The picture of `frame`: each run of '#' in the name's last part becomes the frame number
// padded to the run's length (shot_####.png -> shot_0012.png); without one, a picture of a
// range (`numbered`) gets "_NNNN" before its extension (out.png -> out_0012.png), a single
// frame's keeps the name. Folders are taken as they are written.
std::string PictureName(const std::string& pattern, int64_t frame, bool numbered);

// Frames A to B in steps of S ("A:B", "A:B:S"): whole numbers, A <= B, S >= 1.
struct FrameRange {
    int64_t from = 0, to = 0, step = 1;
    // How many frames it names (to - from) / step + 1, exact for any range.
    uint64_t Count() const { return (uint64_t(to) - uint64_t(from)) / uint64_t(step) + 1; }
};
std::optional<FrameRange> ParseFrameRange(const std::string& text);

}  // namespace rh::cli
