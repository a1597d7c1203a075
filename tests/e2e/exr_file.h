// Reads the EXR pictures renderhost writes, to compare their linear values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rh::e2e {

struct LinearPicture {
    int width = 0, height = 0;
    std::vector<float> rgb;  // rows top to bottom, 3 floats a pixel
};

// Whether this test program can read EXR pictures (the build has the EXR library).
bool CanReadExr();

// Null when the file is missing or no EXR, with the reason in `error`.
std::optional<LinearPicture> ReadExr(const std::string& path, std::string* error = nullptr);

}  // namespace rh::e2e
