/*
 * Decides from the arguments whether the program prints something and ends or goes on to open its
 * window. The first faulty option is refused at once, while help and version are only remembered
 * until the whole line has been read. So "--help --bogus" is refused rather than answered with the
 * help.
 */
#include "host/command_line.hpp"

#include <getopt.h>

#include <array>

namespace orvane {
namespace {

enum class Asked { Run, Help, Version };

// An argument is echoed back in the refusal; a pasted page of text is not.
constexpr std::size_t kEchoLimit = 80;

std::string quoted(std::string_view arg) {
    if (arg.size() > kEchoLimit) {
        return "'" + std::string(arg.substr(0, kEchoLimit)) + "...'";
    }
    return "'" + std::string(arg) + "'";
}

std::string help_text(const CommandIdentity& id) {
    return "Usage: " + id.command +
           " [OPTION]\n"
           "Plays the six radio streams of " +
           id.product +
           " in a window of its own.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -V, --version  print the version and exit\n"
           "\n"
           "Without an option, opens the player, or brings the copy already running to the "
           "front.\n";
}

CommandLineAnswer refusal(const CommandIdentity& id, const std::string& what) {
    return {kUsageErrorStatus, "",
            id.command + ": " + what + "; try '" + id.command + " --help'\n"};
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(const CommandIdentity& id,
                                                     const std::vector<std::string>& args) {
    // getopt_long reorders its array and keeps its place in globals: it gets a private copy of
    // the arguments and starts afresh each time.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(id.command);
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken only once `words` is complete, as later growth could move the strings and
    // leave them dangling.
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    static constexpr std::array<option, 3> kLong{{
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    }};
    // Zero rather than one makes glibc reset its hidden scanning state as well as the position.
    optind = 0;
    // Silences getopt's own messages; the refusal carries the text instead.
    opterr = 0;
    Asked asked = Asked::Run;
    for (int c; (c = getopt_long(argc, argv.data(), "hV", kLong.data(), nullptr)) != -1;) {
        if (c == 'h' || c == 'V') {
            // The first of the two wins, so "-V -h" prints the version.
            if (asked == Asked::Run) {
                asked = c == 'h' ? Asked::Help : Asked::Version;
            }
            continue;
        }
        // A long option's fault leaves optind past its word; a short one's may not, but then
        // optopt names the letter.
        if (optopt == 'h' || optopt == 'V') {
            const std::string_view word = argv[optind - 1];
            return refusal(id,
                           "option " + quoted(word.substr(0, word.find('='))) + " takes no value");
        }
        // An unknown long option has no letter, so optopt is zero and the word itself is quoted.
        if (optopt == 0) {
            const std::string_view word = argv[optind - 1];
            return refusal(id, "unknown option " + quoted(word.substr(0, word.find('='))));
        }
        return refusal(id,
                       "unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
    }
    // Once the options are used up, optind stands at the first word that is not one; "--help now"
    // is refused here.
    if (optind < argc) {
        return refusal(id, "unexpected argument " + quoted(argv[optind]));
    }
    switch (asked) {
        case Asked::Help:
            return CommandLineAnswer{0, help_text(id), ""};
        case Asked::Version:
            return CommandLineAnswer{0, id.command + " " + id.version + "\n", ""};
        case Asked::Run:
            break;
    }
    return std::nullopt;
}

}  // namespace orvane
