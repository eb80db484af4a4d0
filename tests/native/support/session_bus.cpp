/*
 * Opens a separate connection to the session bus in two steps, finding its address and then
 * connecting to it; a failure of either marks the test failed and gives null.
 */
#include "support/session_bus.hpp"

#include <gtest/gtest.h>

namespace orvane::test {

GDBusConnection* new_session_connection() {
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        ADD_FAILURE() << "no session bus: " << error->message;
        g_error_free(error);
        return nullptr;
    }
    // The second flag makes GIO say Hello to the bus, which gives this connection a unique name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection == nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return connection;
}

}  // namespace orvane::test
