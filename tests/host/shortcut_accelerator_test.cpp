/*
 * Pins the accelerator grammar from both sides: what parse_accelerator accepts, with its canonical
 * text and key entry, and what it refuses, with part of the reason. The key table is tested as
 * well, since a parsed accelerator points to an entry in it. Further tests cover how a bad token
 * is quoted and which keys may be used without a modifier.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shortcuts/accelerator.hpp"
#include "shortcuts/key_names.hpp"

namespace orvane::shortcuts {
namespace {

// One accepted text, the form to_string gives back, and the key entry it must lead to. In the
// rows, Place goes with key position names such as "AC01", and Symbol with symbol names such as
// "XF86AudioPlay".
struct Accepted {
    std::string text;
    const char* canonical;
    KeyLookup lookup;
    const char* x_name;
};

TEST(AcceleratorParser, AcceptsTheDocumentsTokens) {
    // The canonical modifier order is Ctrl, Super, Alt, Shift, whatever order was typed:
    // "Shift+Alt+Super+Ctrl+Digit0" comes back as "Ctrl+Super+Alt+Shift+Digit0". Modifier names
    // are read without regard to case, and spaces around a token are dropped.
    const Accepted cases[] = {
        {"CmdOrCtrl+Shift+Space", "Ctrl+Shift+Space", KeyLookup::Place, "SPCE"},
        {"Ctrl+Alt+KeyA", "Ctrl+Alt+KeyA", KeyLookup::Place, "AC01"},
        {"Super+Shift+KeyP", "Super+Shift+KeyP", KeyLookup::Place, "AD10"},
        {"Shift+Alt+Super+Ctrl+Digit0", "Ctrl+Super+Alt+Shift+Digit0", KeyLookup::Place, "AE10"},
        {"Ctrl+ArrowLeft", "Ctrl+ArrowLeft", KeyLookup::Place, "LEFT"},
        {"Alt+Comma", "Alt+Comma", KeyLookup::Place, "AB08"},
        {"F5", "F5", KeyLookup::Place, "FK05"},
        {"F24", "F24", KeyLookup::Place, "FK24"},
        {"MediaPlayPause", "MediaPlayPause", KeyLookup::Symbol, "XF86AudioPlay"},
        {"MediaTrackPrevious", "MediaTrackPrevious", KeyLookup::Symbol, "XF86AudioPrev"},
        {"MediaTrackNext", "MediaTrackNext", KeyLookup::Symbol, "XF86AudioNext"},
        {"AudioVolumeUp", "AudioVolumeUp", KeyLookup::Symbol, "XF86AudioRaiseVolume"},
        {"AudioVolumeDown", "AudioVolumeDown", KeyLookup::Symbol, "XF86AudioLowerVolume"},
        {"AudioVolumeMute", "AudioVolumeMute", KeyLookup::Symbol, "XF86AudioMute"},
        // Spelling the document never sends but a person might type.
        {"ctrl+shift+space", "Ctrl+Shift+Space", KeyLookup::Place, "SPCE"},
        {"Ctrl + Shift + KeyK", "Ctrl+Shift+KeyK", KeyLookup::Place, "AC08"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(to_string(parsed.value()), c.canonical) << c.text;
        EXPECT_EQ(parsed.value().key->lookup, c.lookup) << c.text;
        EXPECT_EQ(parsed.value().key->x_name, c.x_name) << c.text;
    }
}

TEST(AcceleratorParser, CmdOrCtrlIsCtrlHere) {
    // Compares the parsed values rather than their text, so the two spellings must be equal as
    // accelerators.
    EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+Space").value(),
              parse_accelerator("Ctrl+Shift+Space").value());
}

struct Refused {
    // A std::string, not a C string, so that a row can hold a zero byte: "Ctrl+KeyA" has nine
    // characters, and the length of 10 takes in the zero after it.
    std::string text;
    const char* reason;  // part of the error text
};

TEST(AcceleratorParser, RefusesWhatDoesNotParseWithAReason) {
    // The last row also contains empty tokens, yet "longer than" is expected, so the length must
    // be checked before the text is split. "CmdOrCtrl+Ctrl+KeyA" counts as a repeat because both
    // names mean Ctrl.
    const Refused cases[] = {
        {"", "empty token"},
        {"Ctrl+", "empty token"},
        {"+KeyA", "empty token"},
        {"++", "empty token"},
        {"Ctrl++KeyA", "empty token"},
        {"Ctrl+ +KeyA", "empty token"},
        {"Shift", "without a key"},
        {"Ctrl+Alt", "without a key"},
        {"KeyÄ", "unknown key"},
        {"Ctrl+KeyÄ", "unknown key"},
        {"Ctrl+Hyper+KeyA", "unknown key"},
        {"Ctrl+a", "unknown key"},
        {"Ctrl+Key A", "unknown key"},
        {std::string("Ctrl+KeyA\0", 10), "unknown key"},
        {"Ctrl+Ctrl+KeyA", "given twice"},
        {"CmdOrCtrl+Ctrl+KeyA", "given twice"},
        {"Shift+shift+F1", "given twice"},
        {"Ctrl+KeyA+KeyB", "must come last"},
        {"KeyA+Ctrl", "must come last"},
        {"KeyA", "needs a modifier"},
        {"Space", "needs a modifier"},
        {"ArrowLeft", "needs a modifier"},
        {std::string(10 * 1024, 'A'), "longer than"},
        {"Ctrl+" + std::string(200, '+') + "KeyA", "longer than"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos)
            << c.text.substr(0, 40) << " -> " << parsed.error();
        // Holds for the 10 KiB row too, so the input can't be copied whole into the message.
        EXPECT_LT(parsed.error().size(), 120u) << "the reason never echoes a flood";
    }
}

TEST(AcceleratorParser, UnknownTokenIsShownEscaped) {
    // The two non-ASCII bytes appear as hex escapes. The line feed at the end is missing from the
    // message because the token is trimmed first.
    auto parsed = parse_accelerator("Ctrl+Key\xC3\x84\n");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), R"(unknown key "Key\xc3\x84")");
}

TEST(KeyNames, EveryCodeIsUniqueAndFoundByItsOwnName) {
    std::set<std::string> codes;
    for (const auto& key : key_names()) {
        EXPECT_TRUE(codes.insert(std::string(key.code)).second) << key.code;
        // Compares addresses: the lookup must return the table's own entry, not an equal one. Two
        // entries with the same code would also fail here, as one lookup can't return both.
        EXPECT_EQ(find_key(key.code), &key);
    }
}

TEST(KeyNames, OnlyFunctionMediaAndVolumeKeysStandAlone) {
    // The result of find_key is dereferenced unchecked, so codes added to these lists must exist
    // in the table.
    for (const char* code : {"F1", "F12", "F24", "MediaPlayPause", "MediaStop", "AudioVolumeMute"})
        EXPECT_TRUE(may_stand_alone(*find_key(code))) << code;
    for (const char* code : {"KeyF", "Digit1", "Space", "Enter", "Escape", "Numpad5", "Tab"})
        EXPECT_FALSE(may_stand_alone(*find_key(code))) << code;
}

}  // namespace
}  // namespace orvane::shortcuts
