/*
 * Finds the number in two steps: the bundle identifier leads to a binding text, and that text,
 * taken as a uuid, to a Space in the monitors' lists. Types are checked before values are read, so
 * an unexpected shape ends in nullopt or a skipped display. The first matching Space decides.
 */
#include "window/space_binding.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvane::window {

namespace {

using nlohmann::json;

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
               };
               return lower(x) == lower(y);
           });
}

// The result points into doc, so it is valid only while doc lives unchanged.
const json* at(const json& doc, const char* pointer) {
    const json::json_pointer p(pointer);
    return doc.contains(p) ? &doc.at(p) : nullptr;
}

}  // namespace

std::optional<std::uint64_t> bound_space(const json& spaces, std::string_view bundle_id) {
    if (!spaces.is_object())
        return std::nullopt;
    const json* bindings = at(spaces, "/app-bindings");
    if (bindings == nullptr || !bindings->is_object())
        return std::nullopt;
    auto it = bindings->find(std::string(bundle_id));
    if (it == bindings->end() || !it->is_string())
        return std::nullopt;
    const std::string binding = it->get<std::string>();
    // These two words stand where a uuid would, in any letter case, and name no single Space to
    // switch to.
    if (same_ignoring_ascii_case(binding, "allspaces") || same_ignoring_ascii_case(binding, "none"))
        return std::nullopt;

    const json* monitors = at(spaces, "/SpacesDisplayConfiguration/Management Data/Monitors");
    if (monitors == nullptr || !monitors->is_array())
        return std::nullopt;
    for (const json& display : *monitors) {
        // A malformed display is merely skipped, unlike a malformed Space below, which ends the
        // whole search.
        if (!display.is_object())
            continue;
        auto list = display.find("Spaces");
        if (list == display.end() || !list->is_array())
            continue;
        for (const json& space : *list) {
            // A Space without its uuid makes the whole list suspect: no switch at all.
            auto uuid = space.is_object() ? space.find("uuid") : space.end();
            if (!space.is_object() || uuid == space.end() || !uuid->is_string())
                return std::nullopt;
            if (!same_ignoring_ascii_case(uuid->get<std::string>(), binding))
                continue;
            // id64 is consulted only when ManagedSpaceID is absent. A ManagedSpaceID of the wrong
            // type gives nullopt even beside a usable id64.
            auto number = space.find("ManagedSpaceID");
            if (number == space.end())
                number = space.find("id64");
            // The library keeps signed and unsigned integers apart, so a signed 5 is accepted
            // while -1 is refused; converted to uint64_t, -1 would become 18446744073709551615.
            if (number == space.end() || !number->is_number_integer() ||
                (number->is_number_integer() && !number->is_number_unsigned() &&
                 number->get<std::int64_t>() < 0))
                return std::nullopt;
            return number->get<std::uint64_t>();
        }
    }
    return std::nullopt;
}

}  // namespace orvane::window
