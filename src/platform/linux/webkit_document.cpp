#include "platform/linux/webkit_document.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/web_process_bus.hpp"
#include "platform/linux/webkit_handles.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kScheme = "orvane";
constexpr const char* kDocumentPrefix = "orvane://localhost/";
constexpr const char* kDocument = "orvane://localhost/index.html";

// The web process keeps what its document's restyles, paints and scripts have freed until it is
// under memory pressure, which by default it reckons from the machine's memory (up to 3 GB):
// playing for a day it would hold hundreds of MB that it gives back at once when pressed. The
// release that gives it back is the strict one; the gentler one leaves it. The limit puts the
// strict release a little above what the player uses in normal play.
constexpr guint kWebProcessMemoryLimitMb = 160;
constexpr double kReleaseSomeAt = 0.5;
constexpr double kReleaseAllAt = 0.6;

struct SchemeSource {
    AssetStore assets;
    std::string content_security_policy;
};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto& source = *static_cast<const SchemeSource*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = source.assets.serve(path != nullptr ? path : "/");
    if (!file || !file->ok()) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                    file ? file->error().c_str() : "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    ServedFile served = std::move(*file).value();
    const gsize size = served.body.size();
    GBytesPtr bytes(g_bytes_new(served.body.data(), size));
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served.mime.c_str());
    SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", served.mime.c_str());
    soup_message_headers_append(headers.get(), "Content-Security-Policy",
                                source.content_security_policy.c_str());
    soup_message_headers_append(headers.get(), "Cache-Control", "no-store");
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The web view otherwise reports the process locale ("C" gives "en-US"); follow the user's
// language settings instead, most preferred first.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    for (const char* const* n = g_get_language_names(); *n != nullptr; ++n) {
        std::string name = *n;
        if (name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string::npos) {
            continue;
        }
        for (char& c : name) {
            if (c == '_')
                c = '-';
        }
        // A language tag is letters, digits and hyphens; anything else is not one.
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) {
            continue;
        }
        bool seen = false;
        for (const auto& o : out)
            seen = seen || o == name;
        if (!seen)
            out.push_back(name);
    }
    return out;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows the embedded document only; it never becomes a browser.
    if (!is_document_address(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

bool is_document_address(const char* uri) {
    return uri != nullptr && g_str_has_prefix(uri, kDocumentPrefix);
}

void add_start_script(WebKitUserContentManager* manager, const std::string& source) {
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

WebKitWebView* create_document_view(const DocumentViewSetup& setup) {
    GRef<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", setup.data_dir.c_str(),
                                        "base-cache-directory", setup.cache_dir.c_str(), nullptr));
    MemoryPressureSettingsPtr pressure(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(pressure.get(), kWebProcessMemoryLimitMb);
    // Each threshold is checked against the other as it is set: the strict one first, since the
    // gentler one must stay below it.
    webkit_memory_pressure_settings_set_strict_threshold(pressure.get(), kReleaseAllAt);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure.get(), kReleaseSomeAt);
    GRef<WebKitWebContext> context(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                        "memory-pressure-settings", pressure.get(), nullptr)));

    const auto languages = preferred_languages();
    if (!languages.empty()) {
        std::vector<const char*> language_ptrs;
        for (const auto& l : languages)
            language_ptrs.push_back(l.c_str());
        language_ptrs.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context.get(), language_ptrs.data());
    }

    webkit_web_context_register_uri_scheme(
        context.get(), kScheme, serve_file,
        new SchemeSource{setup.assets, setup.content_security_policy},
        [](gpointer p) { delete static_cast<SchemeSource*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!languages.empty()) {
        // The web view shows the document only the first preferred language; the rest of the
        // list matters too (English first, Russian second means Russian).
        add_start_script(content.get(),
                         "Object.defineProperty(Navigator.prototype, 'languages', {configurable: "
                         "true, get: ((list) => () => list.slice())(" +
                             nlohmann::json(languages).dump() + ")});");
    }

    GRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // Compositing draws the whole window for every animation frame, with the software GL renderer
    // where there is no GPU, and holds that renderer's memory; the document paints little at once.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A share link arrives after a request to the station, when the click that asked for it no
    // longer counts as a user gesture; without this the web view refuses to copy it. Writing
    // only: reading the clipboard still needs the separate paste permission, which stays off.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    GRef<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
        "settings", settings.get(), "website-policies", policies.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    return view;
}

void load_document(WebKitWebView* view) {
    // The first load starts the web process.
    without_web_process_session_bus([view] { webkit_web_view_load_uri(view, kDocument); });
}

}  // namespace orvane::platform
