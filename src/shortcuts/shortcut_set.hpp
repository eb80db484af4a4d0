#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "shortcuts/key_grabber.hpp"

namespace orvane::shortcuts {

// The host events a key can raise.
enum class ShortcutEvent {
    TogglePlayback,
    StationPrev,
    StationNext,
    ToggleMini,
    VolumeUp,
    VolumeDown,
    VolumeMute,
};

// Called on the main thread for each press of a bound key.
using ShortcutSink = std::function<void(ShortcutEvent, const KeyPress&)>;

// The argument record of `apply_shortcuts`: the four user slots (absent, null or text) and
// whether the media keys are bound.
struct ShortcutSpec {
    std::optional<std::string> toggle;
    std::optional<std::string> prev;
    std::optional<std::string> next;
    std::optional<std::string> mini;
    bool media_keys = true;
};

struct ShortcutAnswer {
    std::vector<std::string> failed;  // trimmed user accelerators, in slot order
    bool media_ok = true;
    // Slots a desktop bound to another trigger than asked, with its description of that trigger.
    std::vector<std::pair<std::string, std::string>> triggers;

    // {"failed": [...], "mediaOk": ...}, members in that order, then "triggers" ({slot:
    // description}) only when a desktop chose triggers of its own.
    nlohmann::ordered_json to_json() const;
};

// The start-up shortcut for play/stop, until the document sends its own.
inline constexpr std::string_view kDefaultToggle = "CmdOrCtrl+Shift+Space";

// Parses `text` (already trimmed) and grabs it with the event's repeat rule: the volume keys
// repeat while held, every other binding counts once.
Status bind_shortcut(KeyGrabber& grabber, std::string_view text, ShortcutEvent event,
                     const ShortcutSink& sink);

// Replaces every binding: the user slots in order toggle, prev, next, mini (blank ones skipped,
// refusals listed), then, when `media_keys` is set, the media keys (any refusal makes
// `media_ok` false). The volume keys are never bound: the volume-key monitor watches them.
// Never fails.
ShortcutAnswer apply_shortcuts(KeyGrabber& grabber, const ShortcutSpec& spec,
                               const ShortcutSink& sink);

// The start-up bindings: CmdOrCtrl+Shift+Space and the play/pause media key, both for play/stop.
// Refusals are logged in one line; start-up goes on.
void register_default_shortcuts(KeyGrabber& grabber, const ShortcutSink& sink);

// ["a", "b"]: each text in double quotes, separated by ", ", inside square brackets.
std::string list_notation(const std::vector<std::string>& texts);

}  // namespace orvane::shortcuts
