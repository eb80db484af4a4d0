#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Who answers on the command line: the command's name, the product it opens and its version.
struct CommandIdentity {
    std::string command;  // "orvane"
    std::string product;  // "ORVANE"
    std::string version;  // "1.4.10"
};

// What the process prints and the status it ends with, instead of opening its window.
struct CommandLineAnswer {
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

inline constexpr int kUsageErrorStatus = 2;

// Reads the arguments after the program's name. Nothing: the program runs and opens its window.
// Otherwise the help or the version (status 0), or one line saying what was wrong and how to
// get help (status 2). Decided before anything touches a display, so it works without one.
std::optional<CommandLineAnswer> answer_command_line(const CommandIdentity& identity,
                                                     const std::vector<std::string>& args);

}  // namespace orvane
