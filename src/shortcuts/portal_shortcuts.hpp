#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shortcuts/accelerator.hpp"
#include "shortcuts/shortcut_set.hpp"

namespace orvane::shortcuts {

// The shortcuts a desktop binds for us through its portal: each user slot under a stable id, a
// description the desktop shows in its own shortcut settings, and the recorded combination as the
// trigger we would like. The desktop decides what it binds; its answer is what we report.

// The trigger text of the desktop shortcut notation (modifiers CTRL, ALT, SHIFT, LOGO and an XKB
// key symbol, joined by "+"): Ctrl+Shift+Space gives "CTRL+SHIFT+space". Places are named by the
// symbol they carry on a US keyboard, which is how the desktop names them too. Fails for a key
// that symbol names cannot reach.
Result<std::string> portal_trigger(const Accelerator& accelerator);

// Whether the desktop's description of a trigger names the same combination as `trigger` (one of
// ours): modifiers in any order and under their usual names, the key without case.
bool describes_trigger(std::string_view description, std::string_view trigger);

enum class Language { Russian, English };

struct PortalSlot {
    std::string_view slot;  // "toggle", "prev", "next", "mini"
    std::string_view id;    // the stable id the desktop files it under
    ShortcutEvent event;
    std::string accelerator;  // trimmed, as the document sent it
    // Empty when the accelerator does not parse or has no trigger form: refused without asking.
    std::string trigger;
    std::string description;  // in the interface language
};

// The user slots of `spec` that hold a combination, in slot order; the media keys are not part.
std::vector<PortalSlot> portal_slots(const ShortcutSpec& spec, Language language);

// The event of a stable id; none for an id that is not ours.
std::optional<ShortcutEvent> portal_event(std::string_view id);

// One shortcut as the desktop holds it.
struct PortalBound {
    std::string id;
    std::string trigger_description;
};

// What the document hears: every slot whose id the desktop did not bind is refused (all of them
// when the desktop refused the whole request), and a slot bound to another trigger than asked
// carries the desktop's description.
struct PortalOutcome {
    std::vector<std::string> failed;                             // accelerators, in slot order
    std::vector<std::pair<std::string, std::string>> described;  // slot, description
};
PortalOutcome portal_outcome(const std::vector<PortalSlot>& asked,
                             const Result<std::vector<PortalBound>>& bound);

}  // namespace orvane::shortcuts
