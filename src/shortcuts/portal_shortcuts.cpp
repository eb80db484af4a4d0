/*
 * Translates between our accelerators and the trigger texts and ids of the desktop portal. On the
 * way out, portal_slots takes the filled slots of a spec, parses each and turns it into a trigger
 * through portal_trigger and key_symbol. On the way back, portal_outcome matches the desktop's
 * answer to those slots by id and compares triggers with describes_trigger, while portal_event
 * maps an id to its event. Both directions read the ids from kSlots, so a changed id changes in
 * the request and in the lookup together.
 */
#include "shortcuts/portal_shortcuts.hpp"

#include <algorithm>
#include <cctype>

namespace orvane::shortcuts {

namespace {

struct SymbolOf {
    std::string_view code;
    std::string_view symbol;
};

// Places whose US symbol is not their code name in lower case; letters, digits, function keys and
// the keypad's digits follow rules below.
constexpr SymbolOf kPlaceSymbols[] = {
    {"Minus", "minus"},
    {"Equal", "equal"},
    {"Backquote", "grave"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Backslash", "backslash"},
    {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"},
    {"Comma", "comma"},
    {"Period", "period"},
    {"Slash", "slash"},
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Escape", "Escape"},
    {"ContextMenu", "Menu"},
    {"Insert", "Insert"},
    {"Delete", "Delete"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"PrintScreen", "Print"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadSubtract", "KP_Subtract"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
};

struct SlotRow {
    std::string_view slot;
    std::string_view id;
    ShortcutEvent event;
    std::string_view russian;
    std::string_view english;
};

// portal_slots pairs these rows by index with its own list of spec fields, so the order must be
// the same in both, and a row added here needs a field added there.
constexpr SlotRow kSlots[] = {
    {"toggle", "toggle-playback", ShortcutEvent::TogglePlayback, "Играть / стоп", "Play / stop"},
    {"prev", "station-prev", ShortcutEvent::StationPrev, "Предыдущая станция", "Previous station"},
    {"next", "station-next", ShortcutEvent::StationNext, "Следующая станция", "Next station"},
    {"mini", "toggle-mini", ShortcutEvent::ToggleMini, "Мини-плеер", "Mini player"},
};

Result<std::string> key_symbol(const KeyName& key) {
    // Symbol keys must leave first: may_stand_alone below accepts media and volume keys too, and
    // would return their code name in place of the X symbol.
    if (key.lookup == KeyLookup::Symbol)
        return std::string(key.x_name);
    const std::string_view code = key.code;
    // The length keeps each rule to one trailing character: "KeyA" gives "a", "Digit7" gives "7"
    // and "Numpad5" gives "KP_5", while the longer "NumpadAdd" goes on to the table.
    if (code.size() == 4 && code.starts_with("Key"))
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
    if (code.size() == 6 && code.starts_with("Digit"))
        return std::string(code.substr(5));
    if (code.size() == 7 && code.starts_with("Numpad"))
        return "KP_" + std::string(code.substr(6));
    if (may_stand_alone(key))  // the function keys: their names are their symbols
        return std::string(code);
    for (const auto& row : kPlaceSymbols) {
        if (row.code == code)
            return std::string(row.symbol);
    }
    // Reached by IntlBackslash, IntlRo and IntlYen, which no rule or row above covers.
    return make_error("the key " + std::string(code) + " has no portable name");
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A token as compared: modifiers under one name each, anything else in upper case.
std::string canonical_token(std::string_view token) {
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front())))
        token.remove_prefix(1);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
        token.remove_suffix(1);
    std::string t = upper(token);
    if (t == "CONTROL" || t == "CTRL" || t == "PRIMARY")
        return "CTRL";
    if (t == "SUPER" || t == "META" || t == "LOGO" || t == "WIN" || t == "MOD4")
        return "LOGO";
    if (t == "ALT" || t == "MOD1")
        return "ALT";
    if (t == "SHIFT")
        return "SHIFT";
    return t;
}

std::vector<std::string> token_set(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The last token has no "+" after it, so find gives npos and min cuts that to the text's
        // size: for "Ctrl+A" `end` is 4, then 6, and `start` becomes 7, which ends the loop.
        // Without the min, end + 1 would wrap to 0 and the loop would start over.
        const std::size_t end = std::min(text.find('+', start), text.size());
        tokens.push_back(canonical_token(text.substr(start, end - start)));
        start = end + 1;
    }
    // Sorting makes the order of modifiers irrelevant but keeps duplicates: "Shift+Ctrl+Space" and
    // "CTRL+SHIFT+space" both become CTRL, SHIFT, SPACE.
    std::sort(tokens.begin(), tokens.end());
    return tokens;
}

}  // namespace

Result<std::string> portal_trigger(const Accelerator& accelerator) {
    if (accelerator.key == nullptr)
        return make_error("no key");
    auto symbol = key_symbol(*accelerator.key);
    if (!symbol)
        return symbol;
    std::string out;
    // This order fixes the order in the text, whatever order was typed: Super+Alt+KeyA gives
    // "ALT+LOGO+a".
    const std::pair<Modifier, const char*> modifiers[] = {
        {kCtrl, "CTRL+"}, {kAlt, "ALT+"}, {kShift, "SHIFT+"}, {kSuper, "LOGO+"}};
    for (const auto& [bit, name] : modifiers) {
        if (accelerator.modifiers & bit)
            out += name;
    }
    return out + symbol.value();
}

bool describes_trigger(std::string_view description, std::string_view trigger) {
    // An empty text yields one empty token, so without the first test two empty texts would count
    // as the same trigger.
    return !description.empty() && token_set(description) == token_set(trigger);
}

std::vector<PortalSlot> portal_slots(const ShortcutSpec& spec, Language language) {
    const std::optional<std::string>* texts[] = {&spec.toggle, &spec.prev, &spec.next, &spec.mini};
    std::vector<PortalSlot> out;
    for (std::size_t i = 0; i < std::size(kSlots); ++i) {
        if (!texts[i]->has_value())
            continue;
        const std::string_view trimmed = trim_accelerator(**texts[i]);
        if (trimmed.empty())
            continue;
        const SlotRow& row = kSlots[i];
        PortalSlot slot{
            row.slot,  row.id,
            row.event, std::string(trimmed),
            "",        std::string(language == Language::English ? row.english : row.russian)};
        // A failure here does not drop the slot: it goes out with an empty trigger, and
        // portal_outcome then lists it as failed.
        auto accelerator = parse_accelerator(trimmed);
        if (accelerator) {
            auto trigger = portal_trigger(accelerator.value());
            if (trigger)
                slot.trigger = std::move(trigger).value();
        }
        out.push_back(std::move(slot));
    }
    return out;
}

std::optional<ShortcutEvent> portal_event(std::string_view id) {
    for (const auto& row : kSlots) {
        if (row.id == id)
            return row.event;
    }
    return std::nullopt;
}

PortalOutcome portal_outcome(const std::vector<PortalSlot>& asked,
                             const Result<std::vector<PortalBound>>& bound) {
    PortalOutcome out;
    for (const auto& slot : asked) {
        const PortalBound* held = nullptr;
        if (bound && !slot.trigger.empty()) {
            // If the answer holds an id more than once, the last entry is used.
            for (const auto& b : bound.value()) {
                if (b.id == slot.id)
                    held = &b;
            }
        }
        if (held == nullptr) {
            // A bound slot with an empty description goes in neither list, since nothing shows
            // that its trigger differs.
            out.failed.push_back(slot.accelerator);
        } else if (!held->trigger_description.empty() &&
                   !describes_trigger(held->trigger_description, slot.trigger)) {
            out.described.emplace_back(slot.slot, held->trigger_description);
        }
    }
    return out;
}

}  // namespace orvane::shortcuts
