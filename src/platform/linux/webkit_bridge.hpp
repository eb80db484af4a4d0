#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "host/bridge_dispatch.hpp"
#include "platform/web_bridge.hpp"

namespace orvane::platform {

// Attaches the bridge to `view`: `script` (ui/bridge.js) runs at the start of every document,
// and every call that the document at the application scheme's address makes goes to
// `dispatcher`, which must outlive the bridge. Calls from any other page are refused.
std::unique_ptr<WebBridge> attach_webkit_bridge(WebKitWebView* view, const std::string& script,
                                                BridgeDispatcher& dispatcher);

}  // namespace orvane::platform
