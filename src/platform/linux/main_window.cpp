/*
 * Builds the undecorated GTK window with a WebKit view inside it and answers the view's requests
 * for the custom scheme from the shell's assets. create_main_window comes first and stores the
 * window and view in the Shell; without a window the show and raise functions do nothing. The
 * Shell's address also goes to the scheme handler, the signal handlers and the delayed tasks, so
 * it must outlive them. Closing and moving the window send events to the document, and navigations
 * outside it are refused.
 */
#include <libsoup/soup.h>

#include <cassert>
#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/main_thread.hpp"
#include "platform/linux/shell.hpp"
#include "platform/linux/x11_window.hpp"

namespace orvane::platform {

namespace {

constexpr int kWidth = 390;
constexpr int kHeight = 700;
constexpr int kMinWidth = 360;
constexpr int kMinHeight = 600;
constexpr const char* kScheme = "orvane";
constexpr const char* kDocument = "orvane://localhost/index.html";
// 10 / 255 is the 0x0A of the window's CSS colour below; change both together, or the colour jumps
// between window and view before the first paint.
constexpr GdkRGBA kBackground = {10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = shell.assets.serve(path != nullptr ? path : "/");
    // Two kinds of failure: no result at all reads "not found", a result that is not ok brings its
    // own text. That text goes through "%s", so a percent sign in it is not taken for a format.
    if (!file || !file->ok()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                    file ? file->error().c_str() : "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    ServedFile served = std::move(*file).value();
    const gsize size = served.body.size();
    // g_bytes_new copies the body, so WebKit can go on reading the stream after this function has
    // returned and served is gone.
    GBytes* bytes = g_bytes_new(served.body.data(), size);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), served.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served.mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                shell.config.content_security_policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The web view otherwise reports the process locale ("C" gives "en-US"); follow the user's
// language settings instead, most preferred first.
std::vector<std::string> preferred_languages() {
    std::vector<std::string> out;
    // For ru_RU.UTF-8 the list can read ru_RU.UTF-8, ru_RU, ru.UTF-8, ru, C. The forms with a
    // codeset and C are dropped, leaving ru-RU and ru in that order.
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
    // Can be empty, as with a plain C locale; create_web_view then leaves the web view's own
    // defaults alone.
    return out;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // Closing never ends the program: the document decides (hide, quit or ask).
    emit_event(*static_cast<Shell*>(data), "ask-quit", nullptr);
    // TRUE stops GTK's default handling, which would destroy the window and leave shell.window
    // pointing at nothing valid.
    return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (event->x != shell.last_x || event->y != shell.last_y) {
        // G_MININT marks that no position is known yet: the first one is stored without an event.
        bool first = shell.last_x == G_MININT;
        shell.last_x = event->x;
        shell.last_y = event->y;
        if (!first) {
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.window));
            // GTK reports logical pixels and the event carries device pixels: x 100 at scale 2 is
            // sent as 200. The stored position stays unscaled, as the comparison above needs.
            emit_event(shell, "window-moved", {{"x", event->x * scale}, {"y", event->y * scale}});
        }
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // The slash that ends the prefix below is part of the check: without it a longer host name
    // that begins with localhost would match too.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window shows the embedded document only; it never becomes a browser.
    if (uri == nullptr || !g_str_has_prefix(uri, "orvane://localhost/")) {
        // TRUE tells WebKit the decision is made; the FALSE at the end lets its default go on with
        // the navigation.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The context and content manager are made first, because the view takes them only at
// construction. The result is a floating reference, which the container takes over in
// create_main_window.
WebKitWebView* create_web_view(Shell& shell) {
    GCharPtr data_dir(
        g_build_filename(g_get_user_data_dir(), shell.config.bundle_id.c_str(), nullptr));
    GCharPtr cache_dir(
        g_build_filename(g_get_user_cache_dir(), shell.config.bundle_id.c_str(), nullptr));
    GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    GRef<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));

    auto languages = preferred_languages();
    // These pointers reach into the strings of languages, which must stay unchanged until the call
    // below. The closing null ends the list for WebKit.
    std::vector<const char*> language_ptrs;
    for (const auto& l : languages)
        language_ptrs.push_back(l.c_str());
    language_ptrs.push_back(nullptr);
    if (languages.size() > 0) {
        webkit_web_context_set_preferred_languages(context.get(), language_ptrs.data());
    }

    webkit_web_context_register_uri_scheme(context.get(), kScheme, serve_file, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    install_bridge(shell, content.get());
    if (!languages.empty()) {
        // The web view shows the document only the first preferred language; the rest of the
        // list matters too (English first, Russian second means Russian).
        const std::string source =
            "Object.defineProperty(Navigator.prototype, 'languages', {configurable: true, "
            "get: ((list) => () => list.slice())(" +
            nlohmann::json(languages).dump() + ")});";
        // The dumped JSON is also a JavaScript array: for en and ru the getter keeps ["en","ru"]
        // and returns a fresh copy at each read, so changing a copy leaves the list intact.
        // Injection at document start puts it in place before the page's own scripts run.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }

    GRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // A share link arrives after a request to the station, when the click that asked for it no
    // longer counts as a user gesture; without this the web view refuses to copy it. Writing
    // only: reading the clipboard still needs the separate paste permission, which stays off.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    GRef<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
        "settings", settings.get(), "website-policies", policies.get(), nullptr));
    webkit_web_view_set_background_color(view, &kBackground);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    return view;
}

void bring_forward(Shell& shell) {
    assert(on_main_thread());
    if (shell.window == nullptr)
        return;
    gtk_window_deiconify(shell.window);
    gtk_widget_show(GTK_WIDGET(shell.window));
    gtk_window_present_with_time(shell.window, GDK_CURRENT_TIME);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.window));
    if (gdk != nullptr) {
        gdk_window_raise(gdk);
        gdk_window_focus(gdk, GDK_CURRENT_TIME);
    }
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));
}

// The window's icon: the document's own, drawn at 32 × 32 for the window list and the tray.
void set_window_icon(Shell& shell, GtkWindow* window) {
    auto svg = shell.assets.internal("icon.svg");
    if (!svg)
        return;
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    // The size must be set before the first write, as the loader uses it when decoding starts.
    gdk_pixbuf_loader_set_size(loader.get(), 32, 32);
    const auto* bytes = reinterpret_cast<const guchar*>(svg.value().data());
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes, svg.value().size(), nullptr);
    // Closed even after a failed write, because a loader must be closed before it is released;
    // that is why the two results are joined only afterwards.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    const bool loaded = written && closed;
    // The pixbuf belongs to the loader; the window takes its own reference while the loader is
    // still alive.
    GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (icon != nullptr)
        gtk_window_set_icon(window, icon);
}

}  // namespace

void create_main_window(Shell& shell) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_application_add_window(shell.app, window);
    gtk_window_set_title(window, shell.config.window_title().c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_role(window, "main");
    set_window_icon(shell, window);

    // The window's own background is the document's until the first paint.
    shell.background = GRef<GtkCssProvider>(gtk_css_provider_new());
    gtk_css_provider_load_from_data(shell.background.get(), "window { background-color: #0A0A0A; }",
                                    -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(shell.background.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    shell.window = window;
    shell.view = create_web_view(shell);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &shell);
    // By now the scheme, the bridge, the language script and the navigation check are all in
    // place, as the first load needs them.
    webkit_web_view_load_uri(shell.view, kDocument);
    gtk_widget_show_all(GTK_WIDGET(window));
}

void show_main_window(Shell& shell) {
    if (shell.window == nullptr)
        return;
    using std::chrono::milliseconds;
    // Each delay counts from this call, so the tries come about 80, 280 and 500 ms after it. shell
    // is captured by reference and has to live until the last one has run.
    for (int delay : {80, 280, 500}) {
        post_after(milliseconds(delay), [&shell] { bring_forward(shell); });
    }
}

// Unlike bring_forward, this leaves a hidden window hidden and only raises one already on show.
void raise_if_visible(Shell& shell) {
    if (shell.window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(shell.window)))
        return;
    // Hidden from outside (another client unmapped it) counts as hidden too; only the X server
    // knows that.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(shell.window));
    if (gdk == nullptr || !x11_window_viewable(gdk))
        return;
    gtk_window_present_with_time(shell.window, GDK_CURRENT_TIME);
}

}  // namespace orvane::platform
