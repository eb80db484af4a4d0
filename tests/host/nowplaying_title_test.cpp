/*
 * Checks nowplaying_title against each case of a JSON rule table; a case's "host" value, where
 * present, is expected in place of its "title".
 */
#include <gtest/gtest.h>

#include <string>

#include "net/nowplaying_title.hpp"
#include "support/rule_table.hpp"

namespace orvane::net {
namespace {

TEST(NowPlayingTitle, FollowsTheTrackTitleTableTheDocumentSharesWithTheHost) {
    const auto table = test::rule_table("track-title.json");
    for (const auto& c : table["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const auto& want = c.contains("host") ? c["host"] : c["title"];
        EXPECT_EQ(nowplaying_title(c["data"]), want.get<std::string>());
    }
}

}  // namespace
}  // namespace orvane::net
