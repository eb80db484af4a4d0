#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_handles.hpp"

namespace orvane::platform {

using UserScriptPtr = CHandle<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyPtr = CHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using SoupHeadersPtr = CHandle<SoupMessageHeaders, soup_message_headers_unref>;
using MemoryPressureSettingsPtr =
    CHandle<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

}  // namespace orvane::platform
