// The desktop's notification service (org.freedesktop.Notifications) on the session bus.
#include <gio/gio.h>

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "core/dev_log.hpp"
#include "platform/desktop_notifications.hpp"
#include "platform/linux/bus_text.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The key the notification protocol reserves for a click on the notification itself, rather than
// on a button.
constexpr const char* kClickAction = "default";

// Calls are cancelled only by Impl's destructor, so a true answer means the callback's data
// pointer is already dangling.
bool cancelled(const GErrorPtr& error) {
    return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Sends notifications one call at a time. show() fills the waiting slot and next() empties it once
// no call is out, asking first for the service's capabilities when they are unknown. Each answer
// clears the call and, unless the capabilities could not be had, runs next() again, so whatever
// arrived meanwhile follows.
struct DesktopNotifications::Impl {
    DesktopNotificationsConfig config;
    GRef<GDBusConnection> bus;
    GRef<GCancellable> calling;  // the call out now, if any
    // A single slot, not a queue: if A is being sent while B and then C are shown, B is dropped
    // and C follows A.
    std::optional<DesktopNotification> waiting;
    // The service's number for our notification on screen; 0 before the first and once closed.
    guint32 shown_id = 0;
    struct Capabilities {
        bool body_markup = false;
        bool actions = false;
    };
    // Asked once the service is known to be there, and again after it failed (another service
    // may take its place).
    std::optional<Capabilities> capabilities;
    // Keeps an outage to one log line; only an answered Notify clears it.
    bool absence_logged = false;
    guint clicked_subscription = 0;
    guint closed_subscription = 0;

    ~Impl() {
        // Cancelling does not stop the answer callback: it still runs later from the main loop,
        // with a cancelled error, after this object is gone.
        if (calling)
            g_cancellable_cancel(calling.get());
        // A zero subscription also covers the case of no bus, where there is no connection to
        // unsubscribe from.
        if (clicked_subscription != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), clicked_subscription);
        if (closed_subscription != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), closed_subscription);
    }

    // The well-known name as the sender: GDBus lets through only what its owner sends.
    guint subscribe(const char* member, GDBusSignalCallback callback) {
        return g_dbus_connection_signal_subscribe(bus.get(), kService, kInterface, member, kPath,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, this,
                                                  nullptr);
    }

    void listen() {
        clicked_subscription = subscribe("ActionInvoked", &Impl::action_invoked);
        closed_subscription = subscribe("NotificationClosed", &Impl::notification_closed);
    }

    static void action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* params, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        // The parameters come from another process, so their type is checked before they are
        // unpacked.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)")))
            return;
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        // Signals may concern other programs' notifications, so the number must match ours; 0
        // means none is on screen and never matches. The handler is called last, and self is not
        // read after it.
        if (id != 0 && id == self.shown_id && g_strcmp0(key, kClickAction) == 0 &&
            self.config.on_click)
            self.config.on_click();
    }

    static void notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* params, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)")))
            return;
        guint32 id = 0;
        g_variant_get(params, "(uu)", &id, nullptr);  // whatever the reason
        // With the number back at 0, the next notification is sent as a new one instead of
        // replacing one that has gone.
        if (id == self.shown_id)
            self.shown_id = 0;
    }

    // Sets the calling marker that holds next() back until the answer arrives. GDBus checks the
    // reply against reply_type and turns a mismatch into an error, so the callbacks can unpack a
    // reply without checking it. The time limit is in milliseconds.
    void call(const char* method, GVariant* args, const char* reply_type,
              GAsyncReadyCallback done) {
        calling = GRef<GCancellable>(g_cancellable_new());
        // Auto-start stays allowed: many desktops start their notification service on demand.
        g_dbus_connection_call(bus.get(), kService, kPath, kInterface, method, args,
                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                               static_cast<gint>(config.call_limit.count()), calling.get(), done,
                               this);
    }

    // Starts the next call when none is out.
    void next() {
        if (calling || !waiting)
            return;
        // The notification stays in its slot during this question, so a newer one can still take
        // its place before the answer comes.
        if (!capabilities) {
            call("GetCapabilities", nullptr, "(as)", &Impl::capabilities_answered);
            return;
        }
        DesktopNotification n = std::move(*waiting);
        // Moving out of an optional leaves it engaged; without the reset the emptied notification
        // would be sent again after this one.
        waiting.reset();
        notify(n);
    }

    // Needs the capabilities to be known, which next() makes sure of.
    void notify(const DesktopNotification& n) {
        std::string body = n.body;
        // A service that reads markup would take characters of plain text for it, so the ampersand
        // in "R&B" is sent as an entity. Without that capability the body goes as it is, since an
        // entity would show literally.
        if (capabilities->body_markup) {
            GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
            body = escaped.get();
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", bus_string(config.desktop_entry));
        if (!n.image_path.empty())
            g_variant_builder_add(&hints, "{sv}", "image-path", bus_string(n.image_path));
        // A new track is news, not an alarm.
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // Actions travel as pairs of key and label in one flat list. The list stays empty when the
        // service has no actions or nobody listens for clicks.
        if (capabilities->actions && config.on_click) {
            g_variant_builder_add(&actions, "s", kClickAction);
            g_variant_builder_add_value(&actions, bus_string(config.click_label));
        }
        // shown_id names the notification to replace: 7 takes the place of number 7, while 0 asks
        // for a new one. The final -1 leaves the time on screen to the service. The call takes
        // over the floating strings and both builders, so nothing here is freed by hand.
        GVariant* args = g_variant_new("(@su@s@s@sasa{sv}i)", bus_string(config.app_name), shown_id,
                                       g_variant_new_string(""), bus_string(n.summary),
                                       bus_string(body), &actions, &hints, -1);
        call("Notify", args, "(u)", &Impl::notify_answered);
    }

    void failed(const GErrorPtr& error) {
        // Makes the next notification ask for the capabilities again before it is sent.
        capabilities.reset();
        if (!absence_logged) {
            absence_logged = true;
            dev_log("no desktop notifications: " +
                    log_excerpt(error ? error->message : "no answer"));
        }
    }

    static void capabilities_answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        // Must come before data is used, as it points to a destroyed object in this case. The
        // finish call above needs only the source and the result.
        if (cancelled(error))
            return;  // the notifications are gone
        auto& self = *static_cast<Impl*>(data);
        // Cleared before next() runs, which would otherwise take the finished call for one still
        // out and return.
        self.calling = GRef<GCancellable>();
        if (!reply) {
            // What was waiting would only be news from the past by the time a service appears.
            self.waiting.reset();
            self.failed(error);
            return;
        }
        Capabilities found;
        GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
        GVariantIter iter;
        g_variant_iter_init(&iter, list.get());
        const gchar* capability = nullptr;
        // The "&s" format lends each string from the list, so none is freed.
        while (g_variant_iter_next(&iter, "&s", &capability)) {
            if (g_strcmp0(capability, "body-markup") == 0)
                found.body_markup = true;
            else if (g_strcmp0(capability, "actions") == 0)
                found.actions = true;
        }
        self.capabilities = found;
        // Sends what has been waiting, now that the capabilities are known.
        self.next();
    }

    static void notify_answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (cancelled(error))
            return;
        auto& self = *static_cast<Impl*>(data);
        self.calling = GRef<GCancellable>();
        if (reply) {
            // Remembers the number the service gave, for the next replacement and for matching
            // clicks and closings.
            g_variant_get(reply.get(), "(u)", &self.shown_id);
            self.absence_logged = false;
        } else {
            self.failed(error);
        }
        // Runs after a failure too: anything waiting then leads to a new capabilities question,
        // and if that fails as well it is dropped, so a missing service is not asked in a loop.
        self.next();
    }
};

DesktopNotifications::DesktopNotifications() : impl_(std::make_unique<Impl>()) {}

DesktopNotifications::~DesktopNotifications() {
    assert(on_main_thread());
}

std::unique_ptr<DesktopNotifications> DesktopNotifications::create(
    DesktopNotificationsConfig config) {
    assert(on_main_thread());
    std::unique_ptr<DesktopNotifications> made(new DesktopNotifications());
    made->impl_->config = std::move(config);
    GError* raw = nullptr;
    // Waits for the connection, once, at creation. Without a bus the object is still returned, but
    // show() does nothing for the rest of its life.
    made->impl_->bus = GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!made->impl_->bus) {
        made->impl_->absence_logged = true;
        dev_log("no desktop notifications: " +
                log_excerpt(error ? error->message : "no session bus"));
    } else {
        made->impl_->listen();
    }
    return made;
}

void DesktopNotifications::show(DesktopNotification notification) {
    assert(on_main_thread());
    if (!impl_->bus)
        return;
    // Overwrites any notification still waiting; next() then returns at once if a call is out, and
    // that call's answer picks this one up.
    impl_->waiting = std::move(notification);
    impl_->next();
}

}  // namespace orvane::platform
