#pragma once

#include <glib.h>

#include <string>

#include "platform/linux/glib_handles.hpp"

namespace orvane::platform {

// A floating string value for the bus, which takes valid UTF-8 only: the document's text is,
// other callers' may not be, so ill-formed bytes become U+FFFD.
inline GVariant* bus_string(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return g_variant_new_string(text.c_str());
    }
    GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return g_variant_new_string(valid.get());
}

}  // namespace orvane::platform
