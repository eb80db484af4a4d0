/*
 * Decodes the envelope and matches calls against the permission list. A parser callback watches
 * keys as they are read, because the finished tree keeps one value per name and can no longer show
 * a repeat. The checks that follow run in a fixed order, which decides the error reported for a
 * message with several faults.
 */
#include "host/bridge_message.hpp"

#include <set>
#include <string>
#include <vector>

#include "host/json_bounds.hpp"

namespace orvane {

using nlohmann::json;

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    // Each open object: the member that holds it and the names seen in it so far.
    struct Open {
        std::string member;
        std::set<std::string> names;
    };
    std::vector<Open> open;
    std::string last_key;
    std::string duplicate;  // dotted path from the envelope, e.g. "args.payload.title"
    auto check = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open.push_back({open.empty() ? std::string() : last_key, {}});
                break;
            case json::parse_event_t::object_end:
                if (!open.empty())
                    open.pop_back();
                break;
            case json::parse_event_t::key:
                last_key = parsed.get<std::string>();
                // `insert` reports false for a name already seen in the innermost object, and the
                // first repeat is the one kept. In {"args":{"payload":{"title":1,"title":2}}}
                // three objects are open; the loop skips the nameless root and builds
                // "args.payload.title".
                if (!open.empty() && !open.back().names.insert(last_key).second &&
                    duplicate.empty()) {
                    for (std::size_t i = 1; i < open.size(); ++i)
                        duplicate += open[i].member + ".";
                    duplicate += last_key;
                }
                break;
            default:
                break;
        }
        // True keeps the value in the tree: the callback records and filters nothing.
        return true;
    };
    json doc = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return make_error("bridge message is not JSON");
    if (!doc.is_object())
        return make_error("bridge message is not an object");
    if (nesting_depth(doc) > kMaxMessageDepth) {
        return make_error("bridge message is nested more than " + std::to_string(kMaxMessageDepth) +
                          " levels deep");
    }
    auto kind = doc.find("kind");
    auto name = doc.find("name");
    if (kind == doc.end() || !kind->is_string() || name == doc.end() || !name->is_string()) {
        return make_error("bridge message lacks kind or name");
    }
    BridgeMessage msg{kind->get<std::string>(), name->get<std::string>(), json::object()};
    // Held back until kind and name are known, so a repeat inside the arguments can name its call,
    // with "args.payload.title" shown as "payload.title". A repeated "args" itself lacks the dot
    // and counts as an envelope fault.
    if (!duplicate.empty()) {
        constexpr std::string_view kArgs = "args.";
        if (duplicate.compare(0, kArgs.size(), kArgs) != 0) {
            return make_error("bridge message has a duplicate member " + duplicate);
        }
        return make_error(msg.kind + " " + msg.name + ": duplicate member " +
                          duplicate.substr(kArgs.size()));
    }
    // Missing or null arguments leave the empty object set above.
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
        // The size test keeps the index in range, and the colon test stops kind "win" from
        // matching "window:x".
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
