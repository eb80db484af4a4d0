#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace orvane {

// Every event the host sends the document. Emitters name the event; its name on the wire and
// the shape of its payload come from kHostEvents, and nowhere else.
enum class HostEvent : std::uint8_t {
    TogglePlayback,
    StationPrev,
    StationNext,
    ToggleMini,
    VolumeUp,
    VolumeDown,
    VolumeMute,
    AskQuit,
    CheckUpdate,
    OpenSettings,
    AutostartChanged,
    WindowMoved,
    TrayHostChanged,
};

enum class EventPayload : std::uint8_t {
    None,      // null
    Boolean,   // true or false
    Position,  // { "x", "y" } in physical pixels
};

struct HostEventRow {
    HostEvent event;
    std::string_view wire_name;
    EventPayload payload;
};

inline constexpr std::array kHostEvents = {
    HostEventRow{HostEvent::TogglePlayback, "toggle-playback", EventPayload::None},
    HostEventRow{HostEvent::StationPrev, "station-prev", EventPayload::None},
    HostEventRow{HostEvent::StationNext, "station-next", EventPayload::None},
    HostEventRow{HostEvent::ToggleMini, "toggle-mini", EventPayload::None},
    HostEventRow{HostEvent::VolumeUp, "volume-up", EventPayload::None},
    HostEventRow{HostEvent::VolumeDown, "volume-down", EventPayload::None},
    HostEventRow{HostEvent::VolumeMute, "volume-mute", EventPayload::None},
    HostEventRow{HostEvent::AskQuit, "ask-quit", EventPayload::None},
    HostEventRow{HostEvent::CheckUpdate, "check-update", EventPayload::None},
    HostEventRow{HostEvent::OpenSettings, "open-settings", EventPayload::None},
    HostEventRow{HostEvent::AutostartChanged, "autostart-changed", EventPayload::Boolean},
    HostEventRow{HostEvent::WindowMoved, "window-moved", EventPayload::Position},
    // Whether a tray host shows the tray icon now; the same as host_capabilities' trayHost.
    HostEventRow{HostEvent::TrayHostChanged, "tray-host-changed", EventPayload::Boolean},
};

constexpr bool rows_follow_the_enumeration() {
    for (std::size_t i = 0; i < kHostEvents.size(); ++i) {
        if (static_cast<std::size_t>(kHostEvents[i].event) != i)
            return false;
    }
    return true;
}
static_assert(rows_follow_the_enumeration(), "one row per HostEvent, in declaration order");

constexpr const HostEventRow& event_row(HostEvent event) {
    return kHostEvents[static_cast<std::size_t>(event)];
}

// Where emitters send events: the document's bridge. Each overload carries one payload shape;
// an event emitted with a shape its row does not give is dropped and logged. Main thread only.
class EventSink {
  public:
    virtual ~EventSink() = default;

    void emit(HostEvent event);
    void emit(HostEvent event, bool value);
    void emit(HostEvent event, int x, int y);

  protected:
    // Hands one event to the document; never waits for it.
    virtual void deliver(std::string_view wire_name, const nlohmann::json& payload) = 0;

  private:
    void send(HostEvent event, EventPayload shape, const nlohmann::json& payload);
};

}  // namespace orvane
