#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.hpp"

namespace orvane {

// Writing JSON out recurses once per level of nesting, so values from outside are measured first
// and refused when they are far deeper than any real one. Answers are a few levels deep, the
// document's messages three at most.
inline constexpr std::size_t kMaxAnswerDepth = 256;
inline constexpr std::size_t kMaxMessageDepth = 64;

// Levels of nesting: 0 for a scalar, 1 for an object or array of scalars. Counts without
// recursing, so any value can be measured.
std::size_t nesting_depth(const nlohmann::json& value);
std::size_t nesting_depth(const nlohmann::ordered_json& value);

// A command's answer as JSON text, or a refusal when it is nested deeper than `max_depth` or
// holds text that is not UTF-8.
Result<std::string> answer_text(const nlohmann::json& value,
                                std::size_t max_depth = kMaxAnswerDepth);
Result<std::string> answer_text(const nlohmann::ordered_json& value,
                                std::size_t max_depth = kMaxAnswerDepth);

}  // namespace orvane
