/*
 * Checks the reading of the command line before the player starts. answer_command_line() returns
 * nothing when the program should go on and run; otherwise it returns the text for standard output
 * or standard error and the exit status. Help and version requests fill the first with status 0,
 * and a wrong line fills the second with the usage status, in each case leaving the other empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_line.hpp"

namespace orvane {
namespace {

// The first and last fields appear in the expected texts below, as in "orvane 1.4.10".
const CommandIdentity kId{"orvane", "ORVANE", "1.4.10"};

TEST(CommandLine, NoArgumentsRunThePlayer) {
    EXPECT_FALSE(answer_command_line(kId, {}).has_value());
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> args;
        bool help;
    };
    // The order of asking decides between help and version, also within a cluster: -hV is read
    // letter by letter, so help comes first.
    const Case cases[] = {
        {{"--help"}, true},     {{"-h"}, true},
        {{"--he"}, true},  // an unambiguous abbreviation, as getopt_long allows
        {{"--version"}, false}, {{"-V"}, false},
        {{"--vers"}, false},    {{"--version", "--help"}, false},  // the first one asked wins
        {{"-hV"}, true},
    };
    for (const auto& c : cases) {
        const auto answer = answer_command_line(kId, c.args);
        ASSERT_TRUE(answer.has_value()) << c.args[0];
        EXPECT_EQ(answer->status, 0) << c.args[0];
        EXPECT_EQ(answer->err, "") << c.args[0];
        if (c.help) {
            EXPECT_TRUE(answer->out.starts_with("Usage: orvane [OPTION]\n")) << answer->out;
            EXPECT_NE(answer->out.find("  -h, --help "), std::string::npos);
            EXPECT_NE(answer->out.find("  -V, --version "), std::string::npos);
        } else {
            EXPECT_EQ(answer->out, "orvane 1.4.10\n") << c.args[0];
        }
    }
}

TEST(CommandLine, AWrongCommandLineIsRefusedInOneLineWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    // The quoted part is cut to what is wrong: --frob=1 is named without its value, and -hx as -x,
    // since h is known. An abbreviation is quoted as typed, so --vers=2 gives --vers. After a bare
    // "--" even --help is a plain argument. With two faults, the first is reported.
    const Case cases[] = {
        {{"--frobnicate"}, "orvane: unknown option '--frobnicate'; try 'orvane --help'\n"},
        {{"--frob=1"}, "orvane: unknown option '--frob'; try 'orvane --help'\n"},
        {{"-x"}, "orvane: unknown option '-x'; try 'orvane --help'\n"},
        {{"-hx"}, "orvane: unknown option '-x'; try 'orvane --help'\n"},
        {{"--help=all"}, "orvane: option '--help' takes no value; try 'orvane --help'\n"},
        {{"--vers=2"}, "orvane: option '--vers' takes no value; try 'orvane --help'\n"},
        {{"track.mp3"}, "orvane: unexpected argument 'track.mp3'; try 'orvane --help'\n"},
        {{"--", "--help"}, "orvane: unexpected argument '--help'; try 'orvane --help'\n"},
        // A fault anywhere wins over a help asked for before it: the line as typed is wrong.
        {{"--help", "-x"}, "orvane: unknown option '-x'; try 'orvane --help'\n"},
        {{"--version", "extra"}, "orvane: unexpected argument 'extra'; try 'orvane --help'\n"},
        {{"-x", "--bogus"}, "orvane: unknown option '-x'; try 'orvane --help'\n"},
    };
    for (const auto& c : cases) {
        const auto answer = answer_command_line(kId, c.args);
        ASSERT_TRUE(answer.has_value()) << c.args[0];
        EXPECT_EQ(answer->status, kUsageErrorStatus) << c.args[0];
        EXPECT_EQ(answer->out, "") << c.args[0];
        EXPECT_EQ(answer->err, c.line);
    }
}

TEST(CommandLine, ARefusalQuotesOnlyTheStartOfAHugeArgument) {
    // The argument is 100,002 characters long, yet the whole message, hint included, must stay
    // under 200.
    const std::string huge = "--" + std::string(100000, 'a');
    const auto answer = answer_command_line(kId, {huge});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, kUsageErrorStatus);
    EXPECT_LT(answer->err.size(), 200u);
    // The first newline is also the last character, so the refusal is exactly one line.
    EXPECT_EQ(answer->err.find('\n'), answer->err.size() - 1);
}

TEST(CommandLine, EachCallStartsAfresh) {
    // getopt_long keeps its place in globals; a second reading must not resume the first.
    ASSERT_TRUE(answer_command_line(kId, {"extra", "-x"}).has_value());
    // An empty line read straight after a refused one must still mean "run the player", with no
    // fault carried over.
    EXPECT_FALSE(answer_command_line(kId, {}).has_value());
    // A cluster is read from inside one argument, so a position left over from an earlier call
    // could skip the x and turn this into a plain help request.
    const auto again = answer_command_line(kId, {"-hx"});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->status, kUsageErrorStatus);
}

}  // namespace
}  // namespace orvane
