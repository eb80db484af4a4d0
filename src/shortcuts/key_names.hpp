#pragma once

#include <span>
#include <string_view>

namespace orvane::shortcuts {

// How a key is found on the keyboard. Typing keys are physical places, as the document names
// them (the key at the place of "A" on a US keyboard is "KeyA" in every layout), so they are found
// by the keyboard's own key name; media and volume keys have no fixed place but a fixed meaning,
// so they are found by their key symbol.
enum class KeyLookup {
    Place,   // `x_name` is an XKB key name ("AC01")
    Symbol,  // `x_name` is an X key symbol name ("XF86AudioPlay")
};

struct KeyName {
    std::string_view code;  // the document's key code name ("KeyA", "MediaPlayPause")
    KeyLookup lookup;
    std::string_view x_name;
};

// Every key an accelerator may name.
std::span<const KeyName> key_names();

// How accelerator tokens are compared: ASCII letters without case, every other byte exactly.
bool token_matches(std::string_view name, std::string_view token);

// The key of that code name (ASCII letters compared without case), or null.
const KeyName* find_key(std::string_view code);

// Keys that may be bound without a modifier: function keys and media and volume keys. Any other
// key alone would be taken from every other program.
bool may_stand_alone(const KeyName& key);

}  // namespace orvane::shortcuts
