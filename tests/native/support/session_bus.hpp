#pragma once

#include <gio/gio.h>

namespace orvane::test {

// A connection of its own to the session bus, apart from the one the program under test shares:
// a second program on the bus, as a desktop's service or client is. Null, with the test marked
// failed, when there is no bus.
GDBusConnection* new_session_connection();

}  // namespace orvane::test
