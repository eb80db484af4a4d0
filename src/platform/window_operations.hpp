#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "platform/main_window.hpp"

namespace orvane::platform {

// The window operations the document's bridge offers, by their bridge names ("set_size",
// "outer_position", ...), on the main window. Sizes and positions arrive as
// { type: "Logical"|"Physical", width/height | x/y } and are answered in physical pixels.
// nullopt when there is no operation of that name; otherwise the answer or a refusal that names
// the argument.
std::optional<Result<nlohmann::json>> run_window_operation(MainWindow& window,
                                                           std::string_view name,
                                                           const nlohmann::json& args);

}  // namespace orvane::platform
