#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane {

// One call from the document: { "kind": "command"|"window"|"event", "name": ..., "args": {...} }.
struct BridgeMessage {
    std::string kind;
    std::string name;
    nlohmann::json args;  // always an object
};

// Parses the envelope. Objects with a repeated member are refused anywhere in the message, so
// a record can never carry two values for one field.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// Whether `kind:name` is in the permission list; an entry "kind:*" permits the whole kind.
bool is_permitted(std::span<const char* const> permissions, std::string_view kind,
                  std::string_view name);

}  // namespace orvane
