/*
 * Measures how deeply a JSON value nests, and writes it as text only when it stays within the
 * given depth. Both JSON types share the same templates, so the measuring comes before the
 * recursive dump for either.
 */
#include "host/json_bounds.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

namespace {

template <class Json>
std::size_t depth_of(const Json& value) {
    std::size_t deepest = 0;
    // Pairs a node with the number of levels above it. For [[1]] the root enters with 0 and counts
    // as level 1, the inner array enters with 1 and counts as level 2, and the scalar is not
    // pushed: 2.
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, above] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        const std::size_t level = above + 1;
        deepest = std::max(deepest, level);
        for (const Json& child : *node) {
            if (child.is_structured())
                pending.emplace_back(&child, level);
        }
    }
    return deepest;
}

template <class Json>
Result<std::string> text_of(const Json& value, std::size_t max_depth) {
    if (depth_of(value) > max_depth) {
        return make_error("answer is nested more than " + std::to_string(max_depth) +
                          " levels deep");
    }
    // The dump throws on a string that is not UTF-8; the caller gets an error result instead.
    try {
        return value.dump();
    } catch (const typename Json::exception& e) {
        return make_error(std::string("answer is not JSON text: ") + e.what());
    }
}

}  // namespace

std::size_t nesting_depth(const nlohmann::json& value) {
    return depth_of(value);
}

std::size_t nesting_depth(const nlohmann::ordered_json& value) {
    return depth_of(value);
}

Result<std::string> answer_text(const nlohmann::json& value, std::size_t max_depth) {
    return text_of(value, max_depth);
}

Result<std::string> answer_text(const nlohmann::ordered_json& value, std::size_t max_depth) {
    return text_of(value, max_depth);
}

}  // namespace orvane
