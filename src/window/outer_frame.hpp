#pragma once

#include <optional>

#include "core/command_args.hpp"
#include "core/result.hpp"

namespace orvane::window {

// A whole window frame as the document asks for it: logical pixels, top-left origin on the
// primary display, optionally with size limits given in pairs.
struct FrameRequest {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::optional<double> min_w, min_h, max_w, max_h;
};

// The window's size limits in logical pixels.
struct SizeLimits {
    int min_w = 0;
    int min_h = 0;
    int max_w = 0;
    int max_h = 0;
    bool operator==(const SizeLimits&) const = default;
};

// Limits as they are before any request narrows them: none in practice.
inline constexpr SizeLimits kOpenLimits{32, 32, 100000, 100000};

// Where the frame goes on the root window, in whole logical pixels.
struct RootFrame {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const RootFrame&) const = default;
};

// The arguments of set_outer_frame. A width or height that is missing, not a number or outside
// 32 to 4000 is refused with "bad frame size" before anything else is read.
Result<FrameRequest> read_frame_request(const ArgReader& args);

// The limits the request leaves on the window: nullopt when it names neither minW nor maxW
// (the window's limits stay as they are); otherwise the open limits narrowed by each pair that
// is complete and at least 32 on both sides.
std::optional<SizeLimits> limits_after(const FrameRequest& request);

// The frame on the root window, given where the primary display's top-left corner is on it.
RootFrame root_frame(const FrameRequest& request, int primary_x, int primary_y);

}  // namespace orvane::window
