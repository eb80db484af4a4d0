/*
 * Leads the three emit overloads into one send, which compares the payload's shape with the
 * event's row and hands matches to deliver.
 */
#include "host/host_events.hpp"

#include <string>

#include "core/dev_log.hpp"

namespace orvane {

void EventSink::emit(HostEvent event) {
    send(event, EventPayload::None, nullptr);
}

void EventSink::emit(HostEvent event, bool value) {
    send(event, EventPayload::Boolean, value);
}

void EventSink::emit(HostEvent event, int x, int y) {
    send(event, EventPayload::Position, {{"x", x}, {"y", y}});
}

void EventSink::send(HostEvent event, EventPayload shape, const nlohmann::json& payload) {
    const HostEventRow& row = event_row(event);
    // AutostartChanged emitted without a value, for example, brings None where its row says
    // Boolean.
    if (row.payload != shape) {
        dev_log("event " + std::string(row.wire_name) + " dropped: wrong payload");
        return;
    }
    deliver(row.wire_name, payload);
}

}  // namespace orvane
