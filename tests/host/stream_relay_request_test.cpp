/*
 * Covers the text side of the relay: finding a mount name in a request path, sorting raw request
 * bytes into a kind and a path, and repairing ill-formed UTF-8. The functions under test take a
 * string and return a value, so the tests are tables of inputs and expected results. The request
 * parser's last row depends on the same replacement character that the UTF-8 table checks
 * directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/unicode_text.hpp"
#include "net/relay_request.hpp"

namespace orvane::net {
namespace {

// An empty mount means that the path must be rejected.
struct MountCase {
    std::string path;
    std::optional<std::string> mount;
};

TEST(RelayMountFromPath, ResolvesEachPathToItsMountOrRejectsIt) {
    // These two strings sit on either side of the length limit: 32 characters pass, while 33 are
    // rejected and not cut short.
    const std::string mount_32(32, 'a');
    const std::string mount_33(33, 'a');
    // The rows agree with these steps: drop the leading slashes, drop one "live/", take the run of
    // letters, digits, "-" and "_", and lower-case it. "/live/orvn.mp3" stops at the dot and gives
    // "orvn". "/live//orvn" leaves "/orvn" after the prefix, so the run is empty and the path is
    // rejected.
    const MountCase cases[] = {
        {"/live/orvn", "orvn"},
        {"/orvn", "orvn"},
        {"//live/orvn", "orvn"},
        {"/live/orvn?x=1", "orvn"},
        {"/live/orvn.mp3", "orvn"},
        {"/live/orvn/extra", "orvn"},
        {"live/orvn", "orvn"},
        {"/live/ORVN", "orvn"},
        // The "live/" test is case-sensitive and comes before lower-casing.
        {"/LIVE/ORVN", "live"},
        {"/live", "live"},
        {"/livestream", "livestream"},
        {"/live/Bass-Line_2", "bass-line_2"},
        {"/favicon.ico", "favicon"},
        {"/orvn%20x", "orvn"},
        {"/" + mount_32, mount_32},
        {"/live/" + mount_32 + "?q", mount_32},
        // Bad paths.
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/live/", std::nullopt},
        {"/live//orvn", std::nullopt},
        {"/?mount=orvn", std::nullopt},
        {"/" + mount_33, std::nullopt},
        {"/live/" + mount_33, std::nullopt},
        {"/.orvn", std::nullopt},
        {"/%6Frvn", std::nullopt},
        {"/\xC3\xB8rvn", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("path: " + c.path);
        EXPECT_EQ(mount_from_path(c.path), c.mount);
    }
}

struct RequestCase {
    std::string bytes;
    RelayRequest::Kind kind;
    std::string path;
};

TEST(RelayRequestLine, ClassifiesByPrefixAndTakesTheSecondWordAsPath) {
    using Kind = RelayRequest::Kind;
    // A request that isn't matched by the "HEAD " or "OPTIONS " prefix counts as Stream, POST
    // included. With no second word on the first line the path is "/": in "GET\r\n/live/orvn" the
    // path stands on the next line and isn't used.
    const RequestCase cases[] = {
        {"GET /live/orvn HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", Kind::Stream, "/live/orvn"},
        {"POST /live/orvn HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", Kind::Stream, "/live/orvn"},
        {"OPTIONS /live/orvn HTTP/1.1\r\n\r\n", Kind::Preflight, "/live/orvn"},
        {"HEAD /anything HTTP/1.1", Kind::Head, "/anything"},
        // Only the exact prefixes, space included, are answered at once.
        {"HEAD\r\n\r\n", Kind::Stream, "/"},
        {"OPTIONS", Kind::Stream, "/"},
        {"head /live/orvn HTTP/1.1\r\n", Kind::Stream, "/live/orvn"},
        {"GET", Kind::Stream, "/"},
        {"GET\r\n/live/orvn", Kind::Stream, "/"},
        // Runs of any Unicode white space separate words.
        {"GET \t /a\t b", Kind::Stream, "/a"},
        {"GET\xC2\xA0/nbsp HTTP/1.1", Kind::Stream, "/nbsp"},
        // The request line ends at the first line feed, with or without a carriage return.
        {"GET /x\nHost: y", Kind::Stream, "/x"},
        // Ill-formed bytes become U+FFFD.
        {"GET /\xFForvn HTTP/1.1", Kind::Stream, "/\xEF\xBF\xBDorvn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("request: " + c.bytes);
        const RelayRequest request = parse_relay_request(c.bytes);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.path, c.path);
    }
}

TEST(Utf8Lossy, ReplacesEachIllFormedSubpartAndKeepsWellFormedText) {
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements follows where a sequence stops being possible. ED can't be
    // followed by A0, so the three bytes of the surrogate are replaced one by one. E2 82 is a
    // correct beginning that merely breaks off, so it becomes one replacement. Some literals are
    // split before "b" because a hex escape would otherwise take that letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xD0\xB6\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xD0\xB6\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xC0\xAF", r + r},                  // overlong form
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"a\xE2\x82"
         "b",
         "a" + r + "b"},  // truncated sequence, one replacement
        {"\xE2\x82", r},  // truncated at the end
        {"\xF0\x9F\x8E", r},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(utf8_lossy(in), out);
    }
}

}  // namespace
}  // namespace orvane::net
