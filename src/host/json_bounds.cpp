#include "host/json_bounds.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane {

using nlohmann::json;

std::size_t nesting_depth(const json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, above] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        const std::size_t level = above + 1;
        deepest = std::max(deepest, level);
        for (const json& child : *node) {
            if (child.is_structured())
                pending.emplace_back(&child, level);
        }
    }
    return deepest;
}

Result<std::string> answer_text(const json& value, std::size_t max_depth) {
    if (nesting_depth(value) > max_depth) {
        return make_error("answer is nested more than " + std::to_string(max_depth) +
                          " levels deep");
    }
    try {
        return value.dump();
    } catch (const json::exception& e) {
        return make_error(std::string("answer is not JSON text: ") + e.what());
    }
}

}  // namespace orvane
