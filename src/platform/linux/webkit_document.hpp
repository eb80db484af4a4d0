#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "host/asset_store.hpp"

namespace orvane::platform {

struct DocumentViewSetup {
    AssetStore assets;
    std::string content_security_policy;  // sent with every file
    std::string data_dir;                 // local storage and the like
    std::string cache_dir;
};

// A web view that serves `assets` under the application scheme (secure, CORS-enabled, each file
// with the policy), follows the user's languages, plays without a gesture and never navigates
// away from the document. Floating, as a new widget is; nothing is loaded yet.
WebKitWebView* create_document_view(const DocumentViewSetup& setup);

// Loads the document's index.
void load_document(WebKitWebView* view);

// Whether `uri` is one of the document's own addresses.
bool is_document_address(const char* uri);

// Adds a script that runs at the start of every document in the top frame.
void add_start_script(WebKitUserContentManager* manager, const std::string& source);

}  // namespace orvane::platform
