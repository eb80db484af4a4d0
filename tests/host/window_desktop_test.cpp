// Which desktop the window's return shows: the user's Space binding read from the Spaces
// preferences, and the window manager's desktops.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "window/desktop_switch.hpp"
#include "window/space_binding.hpp"

namespace orvane::window {
namespace {

using nlohmann::json;

constexpr const char* kId = "ru.orvane.desktop";

// Builds a preferences document with one monitor holding the given Spaces. A null binding leaves
// out "app-bindings" altogether, so that case tests a missing key rather than a null value.
json prefs(json binding, json spaces) {
    // The brace depth matters: nlohmann/json reads a list of pairs that start with text as an
    // object, and json::array keeps the list of monitors an array even with a single element.
    json doc = {
        {"SpacesDisplayConfiguration",
         {{"Management Data", {{"Monitors", json::array({{{"Spaces", std::move(spaces)}}})}}}}}};
    if (!binding.is_null())
        doc["app-bindings"] = {{kId, std::move(binding)}};
    return doc;
}

TEST(SpaceBinding, TheBoundSpacesNumberIsFoundByItsUuidIgnoringLetterCase) {
    // The second Space carries both numbers, so the expected 7 shows that ManagedSpaceID wins over
    // id64.
    const json two = json::array({{{"uuid", "aaa-1"}, {"ManagedSpaceID", 3}},
                                  {{"uuid", "bbb-2"}, {"ManagedSpaceID", 7}, {"id64", 9}}});
    struct Case {
        const char* name;
        json doc;
        std::optional<std::uint64_t> want;
    };
    // Numbers that are not whole and non-negative must give no Space instead of being converted:
    // as an unsigned 64-bit value -1 would become 18446744073709551615, and 1.5 would be cut to 1.
    const Case cases[] = {
        {"bound to the second Space", prefs("bbb-2", two), 7},
        {"upper-case binding, lower-case uuid", prefs("BBB-2", two), 7},
        {"id64 when there is no ManagedSpaceID",
         prefs("c", json::array({{{"uuid", "c"}, {"id64", 12}}})), 12},
        {"bound to every Space", prefs("AllSpaces", two), std::nullopt},
        {"every Space in upper case", prefs("ALLSPACES", two), std::nullopt},
        {"bound to none", prefs("None", two), std::nullopt},
        {"no binding", prefs(nullptr, two), std::nullopt},
        {"a binding that is not text", prefs(5, two), std::nullopt},
        {"no Space of that uuid", prefs("zzz", two), std::nullopt},
        {"a Space without uuid before the match stops the search",
         prefs("bbb-2",
               json::array({{{"ManagedSpaceID", 1}}, {{"uuid", "bbb-2"}, {"ManagedSpaceID", 7}}})),
         std::nullopt},
        {"a negative number", prefs("c", json::array({{{"uuid", "c"}, {"ManagedSpaceID", -1}}})),
         std::nullopt},
        {"a fractional number", prefs("c", json::array({{{"uuid", "c"}, {"ManagedSpaceID", 1.5}}})),
         std::nullopt},
        {"no number", prefs("c", json::array({{{"uuid", "c"}}})), std::nullopt},
        {"monitors that are not a list",
         json{{"app-bindings", {{kId, "c"}}},
              {"SpacesDisplayConfiguration", {{"Management Data", {{"Monitors", 1}}}}}},
         std::nullopt},
        {"not an object at all", json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bound_space(c.doc, kId), c.want);
    }
}

TEST(SpaceBinding, ADisplayWithoutAListOfSpacesIsPassedOver) {
    json doc = prefs("c", json::array({{{"uuid", "c"}, {"ManagedSpaceID", 4}}}));
    auto& monitors = doc["SpacesDisplayConfiguration"]["Management Data"]["Monitors"];
    // The odd display goes in front so that the search meets it before the match. It is skipped,
    // unlike a Space without a uuid, which ends the search.
    monitors.insert(monitors.begin(), json{{"Spaces", "none"}});
    EXPECT_EQ(bound_space(doc, kId), 4u);
}

TEST(DesktopSwitch, OnlyAWindowOnOneOtherExistingDesktopSwitchesTheDisplay) {
    struct Case {
        const char* name;
        // All four values share one type, so the compiler cannot catch a swapped pair; the cases
        // must keep this order.
        std::optional<std::uint32_t> window, current, count, want;
    };
    // Desktops count from 0, so with a count of 4 the number 5 does not exist. An unknown count
    // only drops that check, and 3 is returned as it is, while an unknown current desktop prevents
    // any switch.
    const Case cases[] = {
        {"on another desktop", 1, 0, 4, 1},
        {"on the desktop shown", 2, 2, 4, std::nullopt},
        {"on every desktop", kAllDesktops, 0, 4, std::nullopt},
        {"the window manager names none for the window", std::nullopt, 0, 4, std::nullopt},
        {"no current desktop known", 1, std::nullopt, 4, std::nullopt},
        {"a desktop that no longer exists", 5, 0, 4, std::nullopt},
        {"no count known", 3, 0, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop_to_show(c.window, c.current, c.count), c.want);
    }
}

}  // namespace
}  // namespace orvane::window
