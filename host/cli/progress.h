// The progress of a render, drawn in place on a terminal: a bar, the share done, the time left
// and, for a range, the frame being rendered. Nothing is drawn where stderr is no terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rh::cli {

// Whether stderr is a terminal.
bool StderrIsTerminal();

// One line of progress, at most `width` characters: `fraction` of the whole render done after
// `elapsed` seconds; `frame` is the number of the frame being rendered, the `index`-th of `count`
// (shown only when there is more than one).
std::string ProgressLine(double fraction, double elapsed, int64_t frame, size_t index, size_t count, size_t width);

class ProgressBar {
public:
    // `frames`: the numbers of the frames the render goes through, in order.
    ProgressBar(std::FILE* stream, bool terminal, std::vector<int64_t> frames);

    // Draws the line at 0 %, before anything is rendered.
    void Start();
    // The share of the whole render done. Redraws at most ten times a second. [the render's
    // controller]
    void Update(double fraction);
    // The frame being rendered is finished: the next one is drawn at once.
    void FrameDone();
    // Takes the line away, before other output and at the end.
    void Clear();

private:
    std::FILE* stream_;
    bool terminal_;
    std::vector<int64_t> frames_;
    size_t done_ = 0;  // frames finished
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_at_{};
    size_t drawn_length_ = 0;
    bool drawn_ = false;
    double fraction_ = 0.0;

    void Draw();
};

}  // namespace rh::cli
