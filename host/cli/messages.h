// How renderhost ends and what it says when it cannot do what it was asked.
//
// Exit codes, one scheme for every subcommand (the README lists them):
//   0  done
//   1  the work failed: a file could not be read or written, a scene not loaded, a render
//      not finished, a module not loaded or not valid
//   2  the command line is wrong: an unknown subcommand or option, a value missing, malformed
//      or out of its range, options that exclude each other
#pragma once

#include <string>

#include "core/printable.h"

namespace rh::cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A value from outside (a path, an option's value) as it goes into a message.
inline std::string Echo(const std::string& value) { return core::Printable(value); }

// Prints "renderhost[ COMMAND]: MESSAGE" on stderr, the message made printable (a message from
// below, a loader's or a module registry's, holds values as they came).
void Say(const std::string& command, const std::string& message);

// Thrown to end a subcommand that has said why; main returns the code.
struct Exit {
    int code = kExitFailed;
};

// Says the message, then ends the subcommand with `code`.
[[noreturn]] void Fail(const std::string& command, const std::string& message, int code = kExitFailed);

}  // namespace rh::cli
