#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shortcuts/key_names.hpp"

namespace orvane::shortcuts {

enum Modifier : unsigned {
    kCtrl = 1u << 0,
    kShift = 1u << 1,
    kAlt = 1u << 2,
    kSuper = 1u << 3,
};

// One key with the modifiers held.
struct Accelerator {
    unsigned modifiers = 0;
    const KeyName* key = nullptr;

    bool operator==(const Accelerator&) const = default;
};

// Longer text is refused before it is looked at; the longest useful accelerator is far shorter.
inline constexpr std::size_t kMaxAcceleratorBytes = 100;

// Modifier tokens ("Ctrl", "Super", "Alt", "Shift", "CmdOrCtrl", which is Ctrl here) and one key
// code name, joined by "+", the key last; white space around a token is ignored and letters are
// compared without case. Refused, with a short reason: an empty token, no key, two keys, a key
// before a modifier, a modifier named twice (Ctrl and CmdOrCtrl are the same), an unknown token,
// text over the limit, and a bare key other than a function, media or volume key.
Result<Accelerator> parse_accelerator(std::string_view text);

// The text with white space trimmed from both ends, as it is bound and reported.
std::string_view trim_accelerator(std::string_view text);

// The canonical spelling ("Ctrl+Shift+Space"), for logs and tests.
std::string to_string(const Accelerator& accelerator);

}  // namespace orvane::shortcuts
