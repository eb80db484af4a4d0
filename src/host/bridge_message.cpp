#include "host/bridge_message.hpp"

#include <set>
#include <vector>

namespace orvane {

using nlohmann::json;

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    std::vector<std::set<std::string>> seen;
    std::string duplicate;
    auto check = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                seen.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!seen.empty())
                    seen.pop_back();
                break;
            case json::parse_event_t::key:
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second &&
                    duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        return true;
    };
    json doc = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return make_error("bridge message is not JSON");
    if (!duplicate.empty())
        return make_error("duplicate member " + duplicate);
    if (!doc.is_object())
        return make_error("bridge message is not an object");
    auto kind = doc.find("kind");
    auto name = doc.find("name");
    if (kind == doc.end() || !kind->is_string() || name == doc.end() || !name->is_string()) {
        return make_error("bridge message lacks kind or name");
    }
    BridgeMessage msg{kind->get<std::string>(), name->get<std::string>(), json::object()};
    if (auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
        if (!args->is_object())
            return make_error("arguments of " + msg.name + " are not an object");
        msg.args = std::move(*args);
    }
    return msg;
}

bool is_permitted(std::span<const char* const> permissions, std::string_view kind,
                  std::string_view name) {
    for (std::string_view entry : permissions) {
        if (entry.size() <= kind.size() || entry.substr(0, kind.size()) != kind ||
            entry[kind.size()] != ':') {
            continue;
        }
        std::string_view rest = entry.substr(kind.size() + 1);
        if (rest == "*" || rest == name)
            return true;
    }
    return false;
}

}  // namespace orvane
