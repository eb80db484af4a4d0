// The frame request of the document: which sizes are refused, which limits it leaves on the
// window, and where the frame lands on the root window.

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "window/outer_frame.hpp"

namespace orvane::window {
namespace {

using nlohmann::json;

Result<FrameRequest> read(const json& args) {
    return read_frame_request(ArgReader("set_outer_frame", args));
}

// Width and height are taken as json rather than as numbers so that a case can pass null or text.
// The position is fixed and valid, which leaves the size as the only possible fault.
json frame(json w, json h) {
    return {{"x", 10}, {"y", 20}, {"w", std::move(w)}, {"h", std::move(h)}};
}

TEST(FrameRequest, SizesOutside32To4000AreRefusedAsABadFrameSize) {
    struct Case {
        const char* name;
        json args;
        const char* error;  // nullptr: accepted
    };
    // Both ends belong to the range. The size is judged before any rounding: 31.9 is refused
    // although it would round to 32.
    const Case cases[] = {
        {"both ends of the range", frame(32, 4000), nullptr},
        {"fractions inside", frame(32.5, 3999.5), nullptr},
        {"just below", frame(31.9, 500), "bad frame size"},
        {"just above", frame(500, 4000.5), "bad frame size"},
        {"negative", frame(-390, 700), "bad frame size"},
        {"enormous", frame(390, 1e300), "bad frame size"},
        // NaN travels as null in JSON.
        {"not a number", frame(nullptr, 700), "bad frame size"},
        {"text", frame("390", 700), "bad frame size"},
        {"missing", json{{"x", 0}, {"y", 0}, {"h", 700}}, "bad frame size"},
        // The size is judged first, whatever else is wrong.
        {"bad size and no position", json{{"w", 1}, {"h", 700}}, "bad frame size"},
        {"no position", json{{"w", 390}, {"h", 700}, {"y", 0}}, "missing required argument x"},
        {"a limit that is not a number",
         json{{"x", 0}, {"y", 0}, {"w", 390}, {"h", 700}, {"minW", "a"}},
         "argument minW must be a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.args);
        // The null check has to come first, because find() must not be given a null pointer.
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
}

TEST(FrameRequest, LimitsAreResetByEitherWidthAndNarrowedOnlyByWholePairsOf32OrMore) {
    struct Case {
        const char* name;
        json limits;
        // An empty value means the window keeps the limits it has; kOpenLimits means they are
        // replaced by open ones.
        std::optional<SizeLimits> want;
    };
    // SizeLimits lists minimum width, minimum height, maximum width, maximum height. A bound
    // counts only when its width and height are both given, so minW 360 alone resets the limits
    // but sets no minimum. In the case with maxW 1e12 and maxH 700.4, the width is held to 100000,
    // the height is rounded to 700, and both minimums stay at the open value of 32.
    const Case cases[] = {
        {"no minW and no maxW: the limits stay", {{"minH", 600}, {"maxH", 800}}, std::nullopt},
        {"only minW: reset, no minimum", {{"minW", 360}}, kOpenLimits},
        {"only maxW: reset, no maximum", {{"maxW", 500}}, kOpenLimits},
        {"a minimum below 32: reset, no minimum", {{"minW", 20}, {"minH", 20}}, kOpenLimits},
        {"the mini strip's lock",
         {{"minW", 434}, {"minH", 56}, {"maxW", 434}, {"maxH", 56}},
         SizeLimits{434, 56, 434, 56}},
        {"the full window's limits",
         {{"minW", 360}, {"minH", 600}, {"maxW", 100000}, {"maxH", 100000}},
         SizeLimits{360, 600, 100000, 100000}},
        {"a maximum beyond reason is no limit",
         {{"maxW", 1e12}, {"maxH", 700.4}},
         SizeLimits{32, 32, 100000, 700}},
        {"null counts as not given", {{"minW", nullptr}, {"maxW", nullptr}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json args = frame(390, 700);
        // The limits are merged into a frame that is valid by itself, so reading must succeed and
        // only the limits differ between cases.
        args.update(c.limits);
        auto r = read(args);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(limits_after(r.value()), c.want);
    }
}

TEST(FrameRequest, TheFrameIsPlacedFromThePrimaryDisplaysCornerAndNeverClamped) {
    struct Case {
        const char* name;
        json args;
        // The primary display's corner on the root window. It is added to the requested position
        // and leaves the size alone: with a corner of 1024, 200 a request for -500, -80 lands at
        // 524, 120.
        int primary_x, primary_y;
        RootFrame want;
    };
    // Halves go towards positive infinity, so 10.5 becomes 11 and -2.5 becomes -2, where
    // std::round would give -3. A position of 1e9 comes back as 1000000, and -1e9 as -1000000: the
    // value is bounded at a million either way, but it is not pulled back to the edge of a
    // display.
    const Case cases[] = {
        {"primary at the root's origin",
         {{"x", 100}, {"y", 0}, {"w", 390}, {"h", 700}},
         0,
         0,
         {100, 0, 390, 700}},
        {"primary right of another display",
         {{"x", 100}, {"y", 50}, {"w", 390}, {"h", 700}},
         1024,
         0,
         {1124, 50, 390, 700}},
        {"left of and above the primary display",
         {{"x", -500}, {"y", -80}, {"w", 390}, {"h", 700}},
         1024,
         200,
         {524, 120, 390, 700}},
        {"below the primary display",
         {{"x", 0}, {"y", 1080}, {"w", 390}, {"h", 700}},
         0,
         0,
         {0, 1080, 390, 700}},
        {"halves round up",
         {{"x", 10.5}, {"y", -2.5}, {"w", 433.5}, {"h", 55.5}},
         0,
         0,
         {11, -2, 434, 56}},
        {"far off every display stays far off",
         {{"x", 1e9}, {"y", -1e9}, {"w", 390}, {"h", 700}},
         0,
         0,
         {1000000, -1000000, 390, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read(c.args);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(root_frame(r.value(), c.primary_x, c.primary_y), c.want);
    }
}

}  // namespace
}  // namespace orvane::window
