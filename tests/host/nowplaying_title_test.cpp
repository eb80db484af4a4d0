#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/unicode_text.hpp"

namespace orvane::net {
namespace {

TEST(NowPlayingTitle, CollapsesRunsOfUnicodeWhiteSpaceAndTrimsBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Artist   Title  ", "Artist Title"},
        {"Artist - Title", "Artist - Title"},
        {"\tA\nB\r\x0B\x0C"
         "C",
         "A B C"},
        // No-break, em, ideographic spaces and next line are white space.
        {"\xC2\xA0"
         "Artist\xE2\x80\x83-\xE3\x80\x80Title\xC2\x85",
         "Artist - Title"},
        {"A\xE2\x80\xA8\xE2\x80\xA9"
         "B\xE2\x80\xAF"
         "C\xE2\x81\x9F"
         "D\xE1\x9A\x80"
         "E",
         "A B C D E"},
        // Zero-width space and the Mongolian vowel separator are not white space.
        {"A\xE2\x80\x8B"
         "B",
         "A\xE2\x80\x8B"
         "B"},
        {"A\xE1\xA0\x8E"
         "B",
         "A\xE1\xA0\x8E"
         "B"},
        {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE  \xE2\x80\x94  "
         "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0",
         "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE \xE2\x80\x94 "
         "\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0"},
        {"", ""},
        {" \t\xE3\x80\x80 ", ""},
    };
    for (const auto& [raw, normalised] : cases) {
        SCOPED_TRACE("raw: " + raw);
        EXPECT_EQ(collapse_unicode_white_space(raw), normalised);
    }
}

}  // namespace
}  // namespace orvane::net
