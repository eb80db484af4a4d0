/*
 * Ties each key's code name to the name X knows it by, in one constant table, and answers lookups
 * over it. find_key scans the table with token_matches and returns a pointer to the matching row,
 * and Accelerator compares its key by that pointer, so the address of a row is the key's identity.
 * may_stand_alone judges a key by the spelling of its code name, with no flag in the table, so the
 * naming pattern of the rows is part of that rule. Nothing here changes at run time, so the
 * functions need no set-up and no order of calls.
 */
#include "shortcuts/key_names.hpp"

#include <algorithm>

namespace orvane::shortcuts {

namespace {

// Code names as the web view reports them; places by the keyboard description's key names, media
// keys by the symbols the usual keymaps give them.
constexpr KeyName kKeys[] = {
    {"KeyA", KeyLookup::Place, "AC01"},
    {"KeyB", KeyLookup::Place, "AB05"},
    {"KeyC", KeyLookup::Place, "AB03"},
    {"KeyD", KeyLookup::Place, "AC03"},
    {"KeyE", KeyLookup::Place, "AD03"},
    {"KeyF", KeyLookup::Place, "AC04"},
    {"KeyG", KeyLookup::Place, "AC05"},
    {"KeyH", KeyLookup::Place, "AC06"},
    {"KeyI", KeyLookup::Place, "AD08"},
    {"KeyJ", KeyLookup::Place, "AC07"},
    {"KeyK", KeyLookup::Place, "AC08"},
    {"KeyL", KeyLookup::Place, "AC09"},
    {"KeyM", KeyLookup::Place, "AB07"},
    {"KeyN", KeyLookup::Place, "AB06"},
    {"KeyO", KeyLookup::Place, "AD09"},
    {"KeyP", KeyLookup::Place, "AD10"},
    {"KeyQ", KeyLookup::Place, "AD01"},
    {"KeyR", KeyLookup::Place, "AD04"},
    {"KeyS", KeyLookup::Place, "AC02"},
    {"KeyT", KeyLookup::Place, "AD05"},
    {"KeyU", KeyLookup::Place, "AD07"},
    {"KeyV", KeyLookup::Place, "AB04"},
    {"KeyW", KeyLookup::Place, "AD02"},
    {"KeyX", KeyLookup::Place, "AB02"},
    {"KeyY", KeyLookup::Place, "AD06"},
    {"KeyZ", KeyLookup::Place, "AB01"},
    {"Digit0", KeyLookup::Place, "AE10"},
    {"Digit1", KeyLookup::Place, "AE01"},
    {"Digit2", KeyLookup::Place, "AE02"},
    {"Digit3", KeyLookup::Place, "AE03"},
    {"Digit4", KeyLookup::Place, "AE04"},
    {"Digit5", KeyLookup::Place, "AE05"},
    {"Digit6", KeyLookup::Place, "AE06"},
    {"Digit7", KeyLookup::Place, "AE07"},
    {"Digit8", KeyLookup::Place, "AE08"},
    {"Digit9", KeyLookup::Place, "AE09"},
    {"Minus", KeyLookup::Place, "AE11"},
    {"Equal", KeyLookup::Place, "AE12"},
    {"Backquote", KeyLookup::Place, "TLDE"},
    {"BracketLeft", KeyLookup::Place, "AD11"},
    {"BracketRight", KeyLookup::Place, "AD12"},
    {"Backslash", KeyLookup::Place, "BKSL"},
    {"Semicolon", KeyLookup::Place, "AC10"},
    {"Quote", KeyLookup::Place, "AC11"},
    {"Comma", KeyLookup::Place, "AB08"},
    {"Period", KeyLookup::Place, "AB09"},
    {"Slash", KeyLookup::Place, "AB10"},
    {"IntlBackslash", KeyLookup::Place, "LSGT"},
    {"IntlRo", KeyLookup::Place, "AB11"},
    {"IntlYen", KeyLookup::Place, "AE13"},
    {"Space", KeyLookup::Place, "SPCE"},
    {"Enter", KeyLookup::Place, "RTRN"},
    {"Tab", KeyLookup::Place, "TAB"},
    {"Backspace", KeyLookup::Place, "BKSP"},
    {"Escape", KeyLookup::Place, "ESC"},
    {"ContextMenu", KeyLookup::Place, "COMP"},
    {"Insert", KeyLookup::Place, "INS"},
    {"Delete", KeyLookup::Place, "DELE"},
    {"Home", KeyLookup::Place, "HOME"},
    {"End", KeyLookup::Place, "END"},
    {"PageUp", KeyLookup::Place, "PGUP"},
    {"PageDown", KeyLookup::Place, "PGDN"},
    {"ArrowUp", KeyLookup::Place, "UP"},
    {"ArrowDown", KeyLookup::Place, "DOWN"},
    {"ArrowLeft", KeyLookup::Place, "LEFT"},
    {"ArrowRight", KeyLookup::Place, "RGHT"},
    {"PrintScreen", KeyLookup::Place, "PRSC"},
    {"ScrollLock", KeyLookup::Place, "SCLK"},
    {"Pause", KeyLookup::Place, "PAUS"},
    {"Numpad0", KeyLookup::Place, "KP0"},
    {"Numpad1", KeyLookup::Place, "KP1"},
    {"Numpad2", KeyLookup::Place, "KP2"},
    {"Numpad3", KeyLookup::Place, "KP3"},
    {"Numpad4", KeyLookup::Place, "KP4"},
    {"Numpad5", KeyLookup::Place, "KP5"},
    {"Numpad6", KeyLookup::Place, "KP6"},
    {"Numpad7", KeyLookup::Place, "KP7"},
    {"Numpad8", KeyLookup::Place, "KP8"},
    {"Numpad9", KeyLookup::Place, "KP9"},
    {"NumpadDecimal", KeyLookup::Place, "KPDL"},
    {"NumpadAdd", KeyLookup::Place, "KPAD"},
    {"NumpadSubtract", KeyLookup::Place, "KPSU"},
    {"NumpadMultiply", KeyLookup::Place, "KPMU"},
    {"NumpadDivide", KeyLookup::Place, "KPDV"},
    {"NumpadEnter", KeyLookup::Place, "KPEN"},
    {"NumpadEqual", KeyLookup::Place, "KPEQ"},
    {"F1", KeyLookup::Place, "FK01"},
    {"F2", KeyLookup::Place, "FK02"},
    {"F3", KeyLookup::Place, "FK03"},
    {"F4", KeyLookup::Place, "FK04"},
    {"F5", KeyLookup::Place, "FK05"},
    {"F6", KeyLookup::Place, "FK06"},
    {"F7", KeyLookup::Place, "FK07"},
    {"F8", KeyLookup::Place, "FK08"},
    {"F9", KeyLookup::Place, "FK09"},
    {"F10", KeyLookup::Place, "FK10"},
    {"F11", KeyLookup::Place, "FK11"},
    {"F12", KeyLookup::Place, "FK12"},
    {"F13", KeyLookup::Place, "FK13"},
    {"F14", KeyLookup::Place, "FK14"},
    {"F15", KeyLookup::Place, "FK15"},
    {"F16", KeyLookup::Place, "FK16"},
    {"F17", KeyLookup::Place, "FK17"},
    {"F18", KeyLookup::Place, "FK18"},
    {"F19", KeyLookup::Place, "FK19"},
    {"F20", KeyLookup::Place, "FK20"},
    {"F21", KeyLookup::Place, "FK21"},
    {"F22", KeyLookup::Place, "FK22"},
    {"F23", KeyLookup::Place, "FK23"},
    {"F24", KeyLookup::Place, "FK24"},
    {"MediaPlayPause", KeyLookup::Symbol, "XF86AudioPlay"},
    {"MediaPlay", KeyLookup::Symbol, "XF86AudioPlay"},
    {"MediaPause", KeyLookup::Symbol, "XF86AudioPause"},
    {"MediaStop", KeyLookup::Symbol, "XF86AudioStop"},
    {"MediaTrackNext", KeyLookup::Symbol, "XF86AudioNext"},
    {"MediaTrackPrevious", KeyLookup::Symbol, "XF86AudioPrev"},
    {"MediaRecord", KeyLookup::Symbol, "XF86AudioRecord"},
    {"MediaRewind", KeyLookup::Symbol, "XF86AudioRewind"},
    {"MediaFastForward", KeyLookup::Symbol, "XF86AudioForward"},
    {"MediaSelect", KeyLookup::Symbol, "XF86AudioMedia"},
    {"AudioVolumeUp", KeyLookup::Symbol, "XF86AudioRaiseVolume"},
    {"AudioVolumeDown", KeyLookup::Symbol, "XF86AudioLowerVolume"},
    {"AudioVolumeMute", KeyLookup::Symbol, "XF86AudioMute"},
};

}  // namespace

std::span<const KeyName> key_names() {
    // The span views the static table itself, so it and pointers into it stay valid for the whole
    // run. Its length comes from the array, so a new row needs no count changed.
    return kKeys;
}

bool token_matches(std::string_view name, std::string_view token) {
    // Letters are mapped by hand so that the result does not hang on the locale, as std::tolower
    // would: 'K' is 75, and 75 - 65 + 97 gives 107, which is 'k'. Bytes of a UTF-8 sequence pass
    // unchanged.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal is given no end for `token` and would read past
    // a shorter one. It also rules out prefixes, so "KeyAB" does not match "KeyA".
    return name.size() == token.size() &&
           std::equal(name.begin(), name.end(), token.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

const KeyName* find_key(std::string_view code) {
    // The loop variable has to be a reference, because its address is returned: a copy would leave
    // the caller with a pointer to a dead local. The code names differ even without case, so the
    // order of the rows does not change the answer.
    for (const auto& key : kKeys) {
        if (token_matches(key.code, code))
            return &key;
    }
    // An empty `code` ends here too, since no row has an empty name.
    return nullptr;
}

bool may_stand_alone(const KeyName& key) {
    const std::string_view code = key.code;
    // For "F12" the search starts at index 1, finds nothing but digits and gives npos, so it is a
    // function key. A bare "F" would give npos as well, which is why the length is tested, and
    // that test also guards the read of code[0].
    const bool function_key = code.size() >= 2 && code[0] == 'F' &&
                              code.find_first_not_of("0123456789", 1) == std::string_view::npos;
    // The prefixes are compared in exact case, which suits the spelling in the table: "MediaStop"
    // and "AudioVolumeUp" pass, "Minus" does not. A new row whose code starts with either prefix
    // becomes bindable without a modifier.
    return function_key || code.starts_with("Media") || code.starts_with("AudioVolume");
}

}  // namespace orvane::shortcuts
