/*
 * Turns the document's frame arguments into doubles, and those into whole-pixel limits and a frame
 * on the root window. Reading refuses a bad size outright, whereas the two later steps clamp what
 * they are given. Rounding waits for those steps, so fractions survive until then.
 */
#include "window/outer_frame.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::window {

namespace {

constexpr double kMinSide = 32;
constexpr double kMaxSide = 4000;
// Far beyond any display, and small enough that rounding never overflows an int.
constexpr double kFarAway = 1e6;

// Halves up, as the document rounds.
int whole(double v, double low, double high) {
    // Clamping comes first to keep the cast within int. 2.5 becomes 3 and -2.5 becomes -2.
    return static_cast<int>(std::floor(std::clamp(v, low, high) + 0.5));
}

// Writes to out only on success, and folds every cause of failure into false so that the caller
// gives one text for all.
bool side_in_range(const ArgReader& args, const char* name, double& out) {
    auto v = args.number(name);
    if (!v || v.value() < kMinSide || v.value() > kMaxSide)
        return false;
    out = v.value();
    return true;
}

}  // namespace

Result<FrameRequest> read_frame_request(const ArgReader& args) {
    FrameRequest r;
    if (!side_in_range(args, "w", r.w) || !side_in_range(args, "h", r.h))
        return make_error("bad frame size");
    // Positions are required but have no range check here; root_frame clamps them.
    for (auto [name, slot] : {std::pair{"x", &r.x}, std::pair{"y", &r.y}}) {
        auto v = args.number(name);
        if (!v)
            return make_error(v.error());
        *slot = v.value();
    }
    for (auto [name, slot] : {std::pair{"minW", &r.min_w}, std::pair{"minH", &r.min_h},
                              std::pair{"maxW", &r.max_w}, std::pair{"maxH", &r.max_h}}) {
        auto v = args.optional_number(name);
        if (!v)
            return make_error(v.error());
        *slot = v.value();
    }
    return r;
}

std::optional<SizeLimits> limits_after(const FrameRequest& r) {
    if (!r.min_w && !r.max_w)
        return std::nullopt;
    SizeLimits limits = kOpenLimits;
    // A pair counts only as a whole: minW 500 with minH 20 changes neither, and both minimums stay
    // at 32.
    const auto usable = [](const std::optional<double>& a, const std::optional<double>& b) {
        return a && b && *a >= kMinSide && *b >= kMinSide;
    };
    // One ceiling serves widths and heights alike, since the open limits have the same maximum for
    // both.
    const double top = kOpenLimits.max_w;
    if (usable(r.min_w, r.min_h)) {
        limits.min_w = whole(*r.min_w, kMinSide, top);
        limits.min_h = whole(*r.min_h, kMinSide, top);
    }
    if (usable(r.max_w, r.max_h)) {
        limits.max_w = whole(*r.max_w, kMinSide, top);
        limits.max_h = whole(*r.max_h, kMinSide, top);
    }
    return limits;
}

RootFrame root_frame(const FrameRequest& r, int primary_x, int primary_y) {
    // The offset is added before rounding: x 10.5 with the primary display at 1920 gives 1930.5,
    // hence 1931.
    return {whole(r.x + primary_x, -kFarAway, kFarAway),
            whole(r.y + primary_y, -kFarAway, kFarAway), whole(r.w, kMinSide, kMaxSide),
            whole(r.h, kMinSide, kMaxSide)};
}

}  // namespace orvane::window
