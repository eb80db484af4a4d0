/*
 * Turns shortcut text such as "Ctrl+Shift+" and a key name into a set of modifier bits plus one
 * key, and back into text. Parsing splits at each plus sign, trims the pieces and tries each as a
 * modifier before trying it as a key; the first problem found ends it with an error. Writing uses
 * a fixed order and one spelling per modifier, so differently typed forms of one shortcut come out
 * the same.
 */
#include "shortcuts/accelerator.hpp"

#include "core/dev_log.hpp"

namespace orvane::shortcuts {

namespace {

struct ModifierName {
    std::string_view token;
    Modifier modifier;
};

constexpr ModifierName kModifiers[] = {
    {"Ctrl", kCtrl}, {"CmdOrCtrl", kCtrl}, {"Super", kSuper}, {"Alt", kAlt}, {"Shift", kShift},
};

// The canonical order, which is also the document's.
constexpr ModifierName kCanonical[] = {
    {"Ctrl", kCtrl}, {"Super", kSuper}, {"Alt", kAlt}, {"Shift", kShift}};

// Plain comparisons accept any char value, whereas std::isspace needs bytes above 0x7F cast to
// unsigned char first.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

const ModifierName* find_modifier(std::string_view token) {
    for (const auto& m : kModifiers) {
        if (token_matches(m.token, token))
            return &m;
    }
    return nullptr;
}

std::string quoted(std::string_view token) {
    return "\"" + log_excerpt(token, 40) + "\"";
}

}  // namespace

std::string_view trim_accelerator(std::string_view s) {
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (text.size() > kMaxAcceleratorBytes)
        return make_error("accelerator longer than " + std::to_string(kMaxAcceleratorBytes) +
                          " bytes");
    Accelerator out;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::string_view token = trim_accelerator(
            text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        // Also catches empty text, doubled plus signs and a trailing one: after "Ctrl+" start
        // equals the text's length, and substr there gives an empty piece.
        if (token.empty())
            return make_error("empty token in accelerator");
        if (out.key != nullptr)
            return make_error("the key must come last, after the modifiers");
        if (const ModifierName* m = find_modifier(token)) {
            // Compares bits, not spellings, so "CmdOrCtrl+Ctrl" is refused as a repeat.
            if ((out.modifiers & m->modifier) != 0)
                return make_error("modifier " + quoted(token) + " given twice");
            out.modifiers |= m->modifier;
        } else if (const KeyName* key = find_key(token)) {
            out.key = key;
        } else {
            return make_error("unknown key " + quoted(token));
        }
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    // Reached with modifiers alone, as in "Ctrl+Shift"; it must precede the next check, which
    // dereferences the key.
    if (out.key == nullptr)
        return make_error("accelerator without a key");
    if (out.modifiers == 0 && !may_stand_alone(*out.key))
        return make_error("key " + quoted(out.key->code) + " needs a modifier");
    return out;
}

std::string to_string(const Accelerator& accelerator) {
    std::string out;
    for (const auto& m : kCanonical) {
        if ((accelerator.modifiers & m.modifier) != 0) {
            out += m.token;
            out += '+';
        }
    }
    if (accelerator.key != nullptr)
        out += accelerator.key->code;
    return out;
}

}  // namespace orvane::shortcuts
