#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/linux/glib_handles.hpp"

namespace orvane::test {

// One method call, waited for while the main loop runs (the program under test answers on that
// loop): the reply, or null with the reason in `error` when one is asked for. The call gives up
// after five seconds.
platform::GVariantPtr call_on_loop(GDBusConnection* bus, const char* destination, const char* path,
                                   const char* interface, const char* method, GVariant* args,
                                   std::string* error = nullptr);

}  // namespace orvane::test
