/*
 * Binds the user slots, the media keys and the start-up shortcuts, all through bind_shortcut,
 * which parses a text and hands the key to the grabber with a handler that calls the sink. The
 * grabber holds the bindings and nothing is stored here. register_default_shortcuts adds to what
 * the grabber holds, while apply_shortcuts clears it first, so the defaults last until
 * apply_shortcuts runs.
 */
#include "shortcuts/shortcut_set.hpp"

#include "core/dev_log.hpp"
#include "shortcuts/volume_keys.hpp"

namespace orvane::shortcuts {

namespace {

struct Binding {
    std::string_view accelerator;
    ShortcutEvent event;
};

constexpr Binding kMediaKeys[] = {
    {"MediaPlayPause", ShortcutEvent::TogglePlayback},
    {"MediaTrackPrevious", ShortcutEvent::StationPrev},
    {"MediaTrackNext", ShortcutEvent::StationNext},
};

constexpr Binding kDefaults[] = {
    {kDefaultToggle, ShortcutEvent::TogglePlayback},
    {"MediaPlayPause", ShortcutEvent::TogglePlayback},
};

// Binds each of `bindings`, answering the accelerators that were refused.
template <std::size_t N>
std::vector<std::string> bind_all(KeyGrabber& grabber, const Binding (&bindings)[N],
                                  const ShortcutSink& sink) {
    std::vector<std::string> refused;
    // A refusal does not end the loop, so the remaining keys are still tried.
    for (const auto& b : bindings) {
        if (!bind_shortcut(grabber, b.accelerator, b.event, sink))
            refused.emplace_back(b.accelerator);
    }
    return refused;
}

}  // namespace

nlohmann::ordered_json ShortcutAnswer::to_json() const {
    nlohmann::ordered_json out;
    out["failed"] = failed;
    out["mediaOk"] = media_ok;
    if (!triggers.empty()) {
        // The reference points into `out`, whose ordered members sit in a vector, so no member may
        // be added to `out` while `described` is in use.
        auto& described = out["triggers"] = nlohmann::ordered_json::object();
        for (const auto& [slot, description] : triggers)
            described[slot] = description;
    }
    return out;
}

Status bind_shortcut(KeyGrabber& grabber, std::string_view text, ShortcutEvent event,
                     const ShortcutSink& sink) {
    auto accelerator = parse_accelerator(text);
    if (!accelerator)
        return make_error(accelerator.error());
    // The handler keeps its own copy of the sink, since it runs after this call has returned, when
    // the caller's reference may be gone.
    return grabber.grab(accelerator.value(),
                        is_volume_event(event) ? KeyRepeat::Deliver : KeyRepeat::Ignore,
                        [sink, event](const KeyPress& press) { sink(event, press); });
}

ShortcutAnswer apply_shortcuts(KeyGrabber& grabber, const ShortcutSpec& spec,
                               const ShortcutSink& sink) {
    // This must come first: the grabber refuses a combination it already holds, so an unchanged
    // shortcut would otherwise be reported as failed.
    grabber.release_all();
    ShortcutAnswer answer;
    const std::pair<const std::optional<std::string>*, ShortcutEvent> slots[] = {
        {&spec.toggle, ShortcutEvent::TogglePlayback},
        {&spec.prev, ShortcutEvent::StationPrev},
        {&spec.next, ShortcutEvent::StationNext},
        {&spec.mini, ShortcutEvent::ToggleMini},
    };
    for (const auto& [text, event] : slots) {
        if (!text->has_value())
            continue;
        const std::string_view trimmed = trim_accelerator(**text);
        if (trimmed.empty())
            continue;
        if (!bind_shortcut(grabber, trimmed, event, sink))
            answer.failed.emplace_back(trimmed);
    }
    if (!spec.media_keys)
        return answer;

    // The user slots are bound by now, so a slot that took MediaPlayPause keeps it: the media
    // binding is refused and `media_ok` turns false.
    const auto media_refused = bind_all(grabber, kMediaKeys, sink);
    if (!media_refused.empty()) {
        dev_log("media keys unavailable: " + list_notation(media_refused));
        answer.media_ok = false;
    }
    // The volume keys are only watched, never taken: a grab would add nothing to the watch and
    // would keep them from a desktop volume control that starts later.
    return answer;
}

void register_default_shortcuts(KeyGrabber& grabber, const ShortcutSink& sink) {
    const auto refused = bind_all(grabber, kDefaults, sink);
    if (!refused.empty())
        dev_log("shortcuts refused by OS: " + list_notation(refused));
}

std::string list_notation(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        out += texts[i];
        out += '"';
    }
    out += ']';
    return out;
}

}  // namespace orvane::shortcuts
