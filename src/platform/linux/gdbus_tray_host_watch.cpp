/*
 * Follows over the session bus whether a tray host is registered and tells a callback when that
 * changes. start() subscribes to the watcher's signals and then watches its bus name; each event
 * of interest leads to ask(), which reads the property asynchronously, and answered() hands the
 * result to set(). The state is false until an answer says otherwise. The bus callbacks hold a
 * plain pointer to Impl, so its destructor has to end them.
 */
#include <gio/gio.h>

#include <cassert>
#include <string>

#include "core/dev_log.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"
#include "platform/tray_host.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr int kAskTimeoutMs = 2000;

}  // namespace

struct TrayHostWatch::Impl {
    Changed changed;
    bool present = false;
    GRef<GDBusConnection> bus;
    guint name_watch = 0;
    guint watcher_signals = 0;
    guint property_signals = 0;
    GRef<GCancellable> asking;  // the question in flight, if any

    // The ids are still 0 when start() found no bus, so each one is checked. The callbacks were
    // given this object's address and would reach freed memory if a subscription outlived it.
    ~Impl() {
        stop_asking();
        if (name_watch != 0)
            g_bus_unwatch_name(name_watch);
        if (bus && watcher_signals != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), watcher_signals);
        if (bus && property_signals != 0)
            g_dbus_connection_signal_unsubscribe(bus.get(), property_signals);
    }

    void set(bool now) {
        if (now == present)
            return;
        // Stored before the call, so a handler that asks present() already sees the new value.
        present = now;
        if (changed)
            changed(now);
    }

    void stop_asking() {
        if (asking) {
            g_cancellable_cancel(asking.get());
            asking = GRef<GCancellable>();
        }
    }

    // The property is read again whenever the watcher may have changed it: hosts register with
    // a signal, and not every watcher announces the property itself.
    void ask() {
        // Dropping the older question means that a late reply to it cannot overwrite the newer
        // answer.
        stop_asking();
        asking = GRef<GCancellable>(g_cancellable_new());
        // NO_AUTO_START keeps the question from launching a watcher that is not running, and a
        // reply of any type but (v) comes back as an error.
        g_dbus_connection_call(
            bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kWatcherInterface, kHostProperty), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskTimeoutMs, asking.get(), &Impl::answered, this);
    }

    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        // Cancelled: the watch may be gone, and a newer question is on its way anyway.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;
        // Touched only after the cancelled case has returned, since there data may point to a
        // destroyed Impl.
        auto& self = *static_cast<Impl*>(data);
        self.asking = GRef<GCancellable>();
        bool registered = false;
        if (reply) {
            // The reply is a tuple around a variant: (<true>,) gives <true> as child 0, and true
            // once unboxed.
            GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
            GVariantPtr value(g_variant_get_variant(boxed.get()));
            registered = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                         g_variant_get_boolean(value.get());
        } else {
            dev_log(std::string("tray host unknown: ") + (error ? error->message : "no answer"));
        }
        // A failed or timed-out call counts as no host: if present was true, changed(false)
        // follows.
        self.set(registered);
    }

    static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->ask();
    }

    static void vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        self.stop_asking();
        self.set(false);
    }

    static void watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* member, GVariant*, gpointer data) {
        // The subscription names no member, so other signals of the interface arrive here as well
        // and are dropped.
        const std::string name(member);
        if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
            static_cast<Impl*>(data)->ask();
    }

    static void property_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant*, gpointer data) {
        static_cast<Impl*>(data)->ask();
    }
};

TrayHostWatch::TrayHostWatch() : impl_(std::make_unique<Impl>()) {}

TrayHostWatch::~TrayHostWatch() {
    assert(on_main_thread());
}

bool TrayHostWatch::present() const {
    return impl_->present;
}

std::unique_ptr<TrayHostWatch> TrayHostWatch::start(Changed changed) {
    assert(on_main_thread());
    std::unique_ptr<TrayHostWatch> watch(new TrayHostWatch());
    Impl& impl = *watch->impl_;
    impl.changed = std::move(changed);
    GError* raw = nullptr;
    impl.bus = GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!impl.bus) {
        dev_log(std::string("tray host not followed: ") +
                (error ? error->message : "no session bus"));
        // The caller gets a watch even without a bus: present() stays false and changed is never
        // called.
        return watch;
    }
    // Signals first, so no change between the first answer and the subscription is missed.
    impl.watcher_signals = g_dbus_connection_signal_subscribe(
        impl.bus.get(), kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::watcher_signal, &impl, nullptr);
    impl.property_signals = g_dbus_connection_signal_subscribe(
        impl.bus.get(), kWatcherName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        kWatcherPath, kWatcherInterface, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::property_signal, &impl,
        nullptr);
    // Comes last because its appeared callback asks the first question; it also fires for a
    // watcher that was already running.
    impl.name_watch =
        g_bus_watch_name_on_connection(impl.bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &Impl::appeared, &Impl::vanished, &impl, nullptr);
    return watch;
}

}  // namespace orvane::platform
