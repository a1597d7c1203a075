/*
 * Escapes outside text for messages in two passes. Pieces splits the input into units that are
 * each one ASCII character, one whole valid UTF-8 sequence or one escape. Printable joins those
 * units, and when their total exceeds the limit it drops units from the middle. Utf8Length decides
 * which multi-byte runs stay as they are, and Hex formats the escapes.
 */
#include "core/printable.h"

#include <cstdio>
#include <vector>

namespace rh::core {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 (overlong forms and surrogates are not).
size_t Utf8Length(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    size_t n = 0;
    // Narrowing the second byte's range rejects overlong forms (E0 below A0, F0 below 90),
    // surrogates (ED above 9F) and code points past U+10FFFF (F4 above 8F).
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, so its lead byte is escaped
    // on its own.
    if (at + n > s.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < n; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return n;
}

std::string Hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// `text` as printable pieces: a character each, or its escape.
std::vector<std::string> Pieces(std::string_view text) {
    std::vector<std::string> pieces;
    pieces.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\n') {
            pieces.emplace_back("\\n");
        } else if (c == '\r') {
            pieces.emplace_back("\\r");
        } else if (c == '\t') {
            pieces.emplace_back("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            pieces.push_back(Hex("\\x%02x", c));
        } else if (c < 0x80) {
            pieces.emplace_back(1, char(c));
        } else if (size_t n = Utf8Length(text, at)) {
            // A nonzero length means at least two bytes, so text[at + 1] is in range.
            const unsigned second = static_cast<unsigned char>(text[at + 1]);
            if (c == 0xC2 && second < 0xA0)
                pieces.push_back(Hex("\\u%04x", second));  // a C1 control, U+0080 to U+009F
            else
                pieces.emplace_back(text.substr(at, n));
            at += n;
            continue;
        } else {
            // A high byte that starts no valid sequence (a stray continuation byte, C0, C1, F5 and
            // above) is escaped alone, and the scan resumes at the next byte.
            pieces.push_back(Hex("\\x%02x", c));
        }
        ++at;
    }
    return pieces;
}

}  // namespace

std::string Printable(std::string_view text, size_t max) {
    std::vector<std::string> pieces = Pieces(text);
    size_t total = 0;
    for (const std::string& p : pieces) total += p.size();
    std::string out;
    if (total <= max) {
        out.reserve(total);
        for (const std::string& p : pieces) out += p;
        return out;
    }
    // A third for the beginning, the rest for the end; whole pieces only.
    static constexpr std::string_view kCut = "...";
    // When max is 3 or less there is no room, so the result is just "...", which is longer than a
    // max below 3.
    const size_t room = max > kCut.size() ? max - kCut.size() : 0;
    // Example: a max of 160 gives a room of 157, with 52 bytes for the head and 105 for the tail.
    size_t head_room = room / 3, tail_room = room - head_room;
    size_t head = 0, head_bytes = 0;
    while (head < pieces.size() && head_bytes + pieces[head].size() <= head_room) head_bytes += pieces[head++].size();
    size_t tail = pieces.size(), tail_bytes = 0;
    while (tail > head && tail_bytes + pieces[tail - 1].size() <= tail_room) tail_bytes += pieces[--tail].size();
    for (size_t i = 0; i < head; ++i) out += pieces[i];
    out += kCut;
    for (size_t i = tail; i < pieces.size(); ++i) out += pieces[i];
    return out;
}

}  // namespace rh::core
