// Text from outside (paths, option values, places in a file) made fit to be echoed in a
// message: on one line, with nothing a terminal would act on, and of a readable length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rh::core {

// Long enough for a deep path, short enough to read on a line or two.
constexpr size_t kPrintableLength = 160;
// A whole message that holds such a value and a fault after it.
constexpr size_t kMessageLength = 3 * kPrintableLength;

// `text` with control characters (C0, DEL, C1) and bytes that are not UTF-8 escaped as
// \n, \r, \t, \xHH or \u00HH; longer than `max` bytes, it keeps its beginning and its end (where
// a path has its file name, a message its fault) around "...". Valid UTF-8 stays as it is.
std::string Printable(std::string_view text, size_t max = kPrintableLength);

}  // namespace rh::core
