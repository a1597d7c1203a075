/*
 * Writes each message as "renderhost[ COMMAND]: MESSAGE" on stderr; Fail says it, then throws
 * Exit, so the subcommand unwinds and main returns its code.
 */
#include "cli/messages.h"

#include <cstdio>

namespace rh::cli {

void Say(const std::string& command, const std::string& message) {
    std::string prefix = command.empty() ? "renderhost" : "renderhost " + command;
    std::fprintf(stderr, "%s: %s\n", prefix.c_str(), core::Printable(message, core::kMessageLength).c_str());
    std::fflush(stderr);
}

void Fail(const std::string& command, const std::string& message, int code) {
    Say(command, message);
    throw Exit{code};
}

}  // namespace rh::cli
