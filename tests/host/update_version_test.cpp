#include <gtest/gtest.h>

#include "update/version.hpp"

namespace orvane::update {
namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(UpdateVersion, OrdersReleasesByNumbersAndPreReleasesBelowTheirRelease) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1.4.10", "1.4.9", 1},  // numbers, not text
        {"1.4.10", "1.4.10", 0},
        {"1.5", "1.5.0", 0},  // missing numbers are zeros
        {"1.4.10.1", "1.4.10", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.4.010", "1.4.9", 1},  // leading zeros are read as numbers
        {"1.5.0-beta", "1.5.0", -1},
        {"1.5.0-beta", "1.4.10", 1},
        {"1.5.0-alpha", "1.5.0-beta", -1},
        {"1.5.0-beta.2", "1.5.0-beta.10", -1},  // numeric identifiers by value
        {"1.5.0-beta.2", "1.5.0-beta.rc", -1},  // numbers below words
        {"1.5.0-beta", "1.5.0-beta.1", -1},     // the shorter tag first
        {"1.5.0+build.7", "1.5.0", 0},          // build text never counts
        {"4294967295.0", "4294967294.9", 1},
    };
    for (const Case& c : cases) {
        auto a = parse_version(c.a);
        auto b = parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compare_versions(a.value(), b.value())), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compare_versions(b.value(), a.value())), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(UpdateVersion, RefusesTextThatIsNotAVersion) {
    const char* refused[] = {
        "",
        "1.4.10.",                  // trailing dot
        ".1.4",                     // leading dot
        "1..4",                     // empty number
        "999999999999999999999.0",  // beyond any counter
        "4294967296.0",             // one past 32 bits
        "v1.4.10",
        "1.4.x",
        "1.4.10-",  // empty pre-release
        "1.4.10-a..b",
        "1.4.10+",  // empty build text
        "1.4.10-be ta",
        "-1.4",
        " 1.4.10",
        "1.4.10\n",
        "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29",  // 74
                                                                                          // bytes
    };
    for (const char* text : refused) {
        auto parsed = parse_version(text);
        EXPECT_FALSE(parsed) << '"' << text << '"';
        if (!parsed) {
            EXPECT_NE(parsed.error().find("version"), std::string::npos) << parsed.error();
        }
    }
}

}  // namespace
}  // namespace orvane::update
