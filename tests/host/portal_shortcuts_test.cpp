/*
 * Checks the way from an accelerator's text to the trigger notation sent to the desktop, and the
 * reading of what the desktop answers. parse_accelerator feeds portal_trigger; portal_slots turns
 * a ShortcutSpec into request entries that carry such triggers; portal_outcome then sets those
 * entries against the desktop's own descriptions. Expected strings are written out literally, so
 * the tests pin the notation, the slot ids and the order of the entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "shortcuts/portal_shortcuts.hpp"

namespace orvane::shortcuts {
namespace {

TEST(PortalTrigger, TranslatesTheDocumentsAcceleratorsToDesktopTriggers) {
    // The rows fix the output order as CTRL, ALT, SHIFT, LOGO, then a key symbol.
    // "Shift+Alt+Super+Ctrl+Digit0" names the modifiers in another order and still gives
    // "CTRL+ALT+SHIFT+LOGO+0". Letters come out in lower case: KeyA becomes "a".
    const std::pair<const char*, const char*> cases[] = {
        {"CmdOrCtrl+Shift+Space", "CTRL+SHIFT+space"},
        {"Ctrl+Alt+KeyA", "CTRL+ALT+a"},
        // The document's modifier order is not the notation's.
        {"Super+Shift+KeyP", "SHIFT+LOGO+p"},
        {"Shift+Alt+Super+Ctrl+Digit0", "CTRL+ALT+SHIFT+LOGO+0"},
        {"Ctrl+ArrowLeft", "CTRL+Left"},
        {"Alt+Comma", "ALT+comma"},
        {"Ctrl+Quote", "CTRL+apostrophe"},
        {"Ctrl+Backquote", "CTRL+grave"},
        {"Ctrl+Enter", "CTRL+Return"},
        {"Ctrl+PageDown", "CTRL+Page_Down"},
        {"Alt+Numpad7", "ALT+KP_7"},
        {"Alt+NumpadAdd", "ALT+KP_Add"},
        {"F5", "F5"},
        {"Shift+F12", "SHIFT+F12"},
        {"MediaPlayPause", "XF86AudioPlay"},
        {"Ctrl+MediaTrackNext", "CTRL+XF86AudioNext"},
    };
    for (const auto& [text, trigger] : cases) {
        auto accelerator = parse_accelerator(text);
        // An ASSERT ends the whole test here, because value() on the next line needs a parsed
        // result. The final comparison is an EXPECT, so one wrong trigger doesn't hide the rows
        // after it.
        ASSERT_TRUE(accelerator) << text;
        auto out = portal_trigger(accelerator.value());
        ASSERT_TRUE(out) << text << ": " << out.error();
        EXPECT_EQ(out.value(), trigger) << text;
    }
}

TEST(PortalTrigger, RefusesKeysThatHaveNoPortableName) {
    for (const char* text : {"Ctrl+IntlBackslash", "Ctrl+IntlRo", "Ctrl+IntlYen"}) {
        auto accelerator = parse_accelerator(text);
        // These texts must parse, so that the refusal below can only come from portal_trigger.
        ASSERT_TRUE(accelerator) << text;
        EXPECT_FALSE(portal_trigger(accelerator.value())) << text;
    }
}

TEST(PortalTrigger, EveryKeyThatParsesEitherTranslatesOrIsNamedAsRefused) {
    // Walking the key table itself means that a key added to it is checked at once: it needs a
    // translation, or a code that starts with "Intl".
    for (const KeyName& key : key_names()) {
        // With Ctrl as the sole modifier, a trigger begins with "CTRL+". Those are the five
        // characters that substr(5) drops below, so "CTRL+KP_7" leaves "KP_7".
        auto out = portal_trigger(Accelerator{kCtrl, &key});
        if (!out) {
            EXPECT_TRUE(std::string(key.code).starts_with("Intl")) << key.code;
            continue;
        }
        // Symbol names hold letters, digits and underscores only.
        const std::string symbol = out.value().substr(5);
        EXPECT_EQ(symbol.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789_"),
                  std::string::npos)
            << key.code << " → " << out.value();
    }
}

TEST(PortalTrigger, TellsWhetherTheDesktopsDescriptionNamesTheSameCombination) {
    struct Case {
        const char* description;
        const char* trigger;
        bool same;
    };
    // Matching rows differ in modifier order, letter case, spaces around the plus, and aliases:
    // Control stands for CTRL, Meta and Super for LOGO. The others show that a missing modifier,
    // an extra key or an empty description is no match.
    const Case cases[] = {
        {"CTRL+SHIFT+space", "CTRL+SHIFT+space", true},
        {"Shift+Ctrl+Space", "CTRL+SHIFT+space", true},
        {"Control + Shift + space", "CTRL+SHIFT+space", true},
        {"Meta+P", "LOGO+p", true},
        {"Super+Shift+P", "SHIFT+LOGO+p", true},
        {"Ctrl+Alt+T", "CTRL+SHIFT+space", false},
        {"Ctrl+Space", "CTRL+SHIFT+space", false},
        {"Ctrl+Shift+Space+A", "CTRL+SHIFT+space", false},
        {"", "CTRL+SHIFT+space", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describes_trigger(c.description, c.trigger), c.same) << c.description;
}

ShortcutSpec spec(std::optional<std::string> toggle, std::optional<std::string> prev,
                  std::optional<std::string> next, std::optional<std::string> mini) {
    // Members not assigned here, such as media_keys, keep the defaults of ShortcutSpec.
    ShortcutSpec out;
    out.toggle = std::move(toggle);
    out.prev = std::move(prev);
    out.next = std::move(next);
    out.mini = std::move(mini);
    return out;
}

TEST(PortalSlots, AskOnlyForSlotsThatHoldACombinationUnderStableIds) {
    // The toggle text is trimmed, prev is unset and next is empty, so two entries remain. They
    // close up: mini, the fourth slot, lands at index 1.
    const auto slots =
        portal_slots(spec("  Ctrl+Shift+Space ", std::nullopt, "", "Alt+KeyM"), Language::English);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].id, "toggle-playback");
    EXPECT_EQ(slots[0].accelerator, "Ctrl+Shift+Space");
    EXPECT_EQ(slots[0].trigger, "CTRL+SHIFT+space");
    EXPECT_EQ(slots[0].description, "Play / stop");
    EXPECT_EQ(slots[0].event, ShortcutEvent::TogglePlayback);
    EXPECT_EQ(slots[1].id, "toggle-mini");
    EXPECT_EQ(slots[1].trigger, "ALT+m");
    EXPECT_EQ(slots[1].event, ShortcutEvent::ToggleMini);

    // The language changes the description; the id stays "station-prev".
    const auto russian =
        portal_slots(spec(std::nullopt, "Ctrl+KeyB", "Ctrl+KeyN", std::nullopt), Language::Russian);
    ASSERT_EQ(russian.size(), 2u);
    EXPECT_EQ(russian[0].id, "station-prev");
    EXPECT_EQ(russian[0].description, "Предыдущая станция");
    EXPECT_EQ(russian[1].id, "station-next");

    EXPECT_EQ(portal_event("station-next"), ShortcutEvent::StationNext);
    EXPECT_EQ(portal_event("volume-up"), std::nullopt);
}

TEST(PortalOutcome, ReportsWhatTheDesktopBoundNotWhatWasAsked) {
    const auto asked = portal_slots(
        spec("Ctrl+Shift+Space", "Ctrl+KeyB", "Nonsense+KeyQ", "Alt+KeyM"), Language::English);
    ASSERT_EQ(asked.size(), 4u);
    // A slot whose text doesn't parse stays in the list with an empty trigger, so that
    // portal_outcome can still report it as failed.
    EXPECT_TRUE(asked[2].trigger.empty());

    // The desktop left out station-prev, moved toggle-mini, and described toggle as asked.
    const std::vector<PortalBound> bound = {
        {"toggle-playback", "Shift+Ctrl+Space"},
        {"toggle-mini", "Ctrl+Alt+M"},
        {"station-next", "Ctrl+Q"},  // not asked for: ours did not parse
    };
    // Ctrl+KeyB fails because its id is missing from the answer. Nonsense+KeyQ fails although
    // station-next came back, since its trigger is empty. "Shift+Ctrl+Space" names the trigger
    // that was asked for and adds nothing; "Ctrl+Alt+M" differs from "ALT+m", so it is described,
    // under "mini" and not under the id "toggle-mini".
    const auto out = portal_outcome(asked, bound);
    EXPECT_EQ(out.failed, (std::vector<std::string>{"Ctrl+KeyB", "Nonsense+KeyQ"}));
    ASSERT_EQ(out.described.size(), 1u);
    EXPECT_EQ(out.described[0].first, "mini");
    EXPECT_EQ(out.described[0].second, "Ctrl+Alt+M");

    // A refusal of the whole request refuses every slot, in slot order.
    const auto refused = portal_outcome(asked, Result<std::vector<PortalBound>>(make_error("no")));
    EXPECT_EQ(refused.failed, (std::vector<std::string>{"Ctrl+Shift+Space", "Ctrl+KeyB",
                                                        "Nonsense+KeyQ", "Alt+KeyM"}));
    EXPECT_TRUE(refused.described.empty());
}

}  // namespace
}  // namespace orvane::shortcuts
