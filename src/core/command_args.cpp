/*
 * Turns the members of a command's JSON arguments into typed values or error texts. Every getter
 * looks its member up through find, treats an absent member and a null alike, then checks the JSON
 * type before converting, so a mismatch becomes an error result and not an exception. Nested
 * objects are read by a further reader that carries a longer path prefix for its messages. The
 * readers refer to the caller's JSON, which must outlive them.
 */
#include "core/command_args.hpp"

#include <cmath>
#include <limits>

namespace orvane {

using nlohmann::json;

// The pointer leads into the caller's JSON and is null when the name is absent. Arguments that are
// not an object hold no names, so every lookup in them ends that way.
const json* ArgReader::find(std::string_view name) const {
    auto it = args_.find(std::string(name));
    return it == args_.end() ? nullptr : &*it;
}

Error ArgReader::missing(std::string_view name) const {
    return make_error("command " + command_ + ": missing required argument " + path_ +
                      std::string(name));
}

Error ArgReader::wrong(std::string_view name, std::string_view expected) const {
    return make_error("command " + command_ + ": argument " + path_ + std::string(name) +
                      " must be " + std::string(expected));
}

Result<std::uint32_t> ArgReader::u32(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return missing(name);
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // The range is checked at 64 bits before narrowing, so 4294967296 is refused instead of
    // wrapping to 0.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= kMax) {
        return static_cast<std::uint32_t>(v->get<std::uint64_t>());
    }
    // Catches non-negative values stored as signed integers. A float such as 5.0 matches neither
    // branch and is refused.
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= kMax) {
        return static_cast<std::uint32_t>(v->get<std::int64_t>());
    }
    return wrong(name, "an unsigned 32-bit integer");
}

Result<bool> ArgReader::boolean(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return missing(name);
    if (!v->is_boolean())
        return wrong(name, "a boolean");
    return v->get<bool>();
}

Result<double> ArgReader::number(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return missing(name);
    // Integers pass as well and are converted to double; infinities and NaN are refused.
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        return wrong(name, "a number");
    return v->get<double>();
}

Result<std::string> ArgReader::string(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return missing(name);
    if (!v->is_string())
        return wrong(name, "a string");
    return v->get<std::string>();
}

Result<std::optional<double>> ArgReader::optional_number(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return std::optional<double>{};
    if (!v->is_number() || !std::isfinite(v->get<double>()))
        return wrong(name, "a number");
    return std::optional<double>{v->get<double>()};
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return std::optional<std::string>{};
    if (!v->is_string())
        return wrong(name, "a string");
    return std::optional<std::string>{v->get<std::string>()};
}

Result<ArgReader> ArgReader::record(std::string_view name) const {
    const json* v = find(name);
    if (v == nullptr || v->is_null())
        return missing(name);
    if (!v->is_object())
        return wrong(name, "an object");
    ArgReader inner(command_, *v);
    // Extending the outer path keeps nested messages exact: member "id" of record "payload" is
    // reported as "payload.id".
    inner.path_ = path_ + std::string(name) + ".";
    return inner;
}

}  // namespace orvane
