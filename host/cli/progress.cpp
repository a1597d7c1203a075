/*
 * Draws render progress as one line on stderr, rewritten in place after a carriage return.
 * ProgressBar keeps the share done, the frames finished and the length and time of its last draw;
 * Update and FrameDone only raise the share, and Draw renders it through ProgressLine at the
 * terminal's current width. On no terminal the state is kept but nothing is written.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace rh::cli {

namespace {

// The terminal's width in characters, 80 where it cannot be told.
size_t TerminalWidth() {
#ifndef _WIN32
    winsize size{};
    // Asks the terminal behind stderr for its columns; on Windows, or when stderr is redirected,
    // the width stays 80.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

// "0:07", "12:30", "1:02:03".
std::string Duration(double seconds) {
    // Clamped to 359999 s, that is 99:59:59, so a huge or negative estimate still fits the fixed
    // form.
    long long s = std::llround(std::clamp(seconds, 0.0, 359999.0));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

std::string ProgressLine(double fraction, double elapsed, int64_t frame, size_t index, size_t count, size_t width) {
    if (!std::isfinite(fraction)) fraction = 0.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    char percent[16];
    // The percentage is truncated: 0.999 shows 99 %, so 100 % appears only when all is done.
    std::snprintf(percent, sizeof percent, " %3d%%", int(fraction * 100.0));
    std::string tail = percent;
    if (count > 1)
        tail += "  frame " + std::to_string(frame) + " (" + std::to_string(index + 1) + " of " + std::to_string(count) +
                ")";
    // Until some of it is done, nothing tells how long the rest takes.
    tail += fraction > 0.0 ? "  " + Duration(elapsed * (1.0 - fraction) / fraction) + " left" : "  --:-- left";

    const std::string head = "rendering ";
    const size_t room = width > 1 ? width - 1 : 0;  // the last column would wrap on some terminals
    std::string line = head;
    // The bar appears only with 12 spare columns; at width 80, room 79 minus head 10 and a
    // 16-character tail leaves 51, capped at 40, and 0.25 fills 10.
    if (room >= head.size() + tail.size() + 12) {
        const size_t bar = std::min<size_t>(40, room - head.size() - tail.size() - 2);
        const size_t full = size_t(fraction * double(bar));
        line += "[" + std::string(full, '#') + std::string(bar - full, '.') + "]";
    }
    line += tail;
    if (line.size() > room) line.resize(room);
    return line;
}

ProgressBar::ProgressBar(std::FILE* stream, bool terminal, std::vector<int64_t> frames)
    : stream_(stream), terminal_(terminal), frames_(std::move(frames)) {}

void ProgressBar::Start() {
    start_ = std::chrono::steady_clock::now();
    if (terminal_) Draw();
}

void ProgressBar::Update(double fraction) {
    fraction_ = std::max(fraction_, fraction);
    if (!terminal_) return;
    // The first draw is never held back; later ones wait 100 ms after the last.
    if (drawn_ && std::chrono::steady_clock::now() - drawn_at_ < std::chrono::milliseconds(100)) return;
    Draw();
}

void ProgressBar::FrameDone() {
    ++done_;
    // Frames are equal shares of the render, whatever the last report said.
    if (!frames_.empty()) fraction_ = std::max(fraction_, double(done_) / double(frames_.size()));
    if (terminal_ && done_ < frames_.size()) Draw();
}

void ProgressBar::Clear() {
    if (!terminal_ || !drawn_) return;
    std::fprintf(stream_, "\r%s\r", std::string(drawn_length_, ' ').c_str());
    std::fflush(stream_);
    drawn_length_ = 0;
    drawn_ = false;
}

void ProgressBar::Draw() {
    const auto now = std::chrono::steady_clock::now();
    // Once every frame is done, done_ equals the count, so the index stays on the last frame.
    const size_t index = std::min(done_, frames_.empty() ? size_t(0) : frames_.size() - 1);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const int64_t frame = frames_.empty() ? 0 : frames_[index];
    std::string line = ProgressLine(fraction_, elapsed, frame, index, frames_.size(), TerminalWidth());
    const size_t length = line.size();
    // Spaces cover what a longer previous line left behind the carriage return.
    if (length < drawn_length_) line += std::string(drawn_length_ - length, ' ');
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    drawn_at_ = now;
    drawn_length_ = length;
    drawn_ = true;
}

}  // namespace rh::cli
