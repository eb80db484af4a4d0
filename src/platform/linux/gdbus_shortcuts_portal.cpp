#include <gio/gio.h>

#include <cassert>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "core/dev_log.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"
#include "platform/shortcuts_portal.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";

// A method's own answer comes at once; an activated portal may take a moment to start.
constexpr int kCallTimeoutMs = 10000;
// A session needs no one; binding may wait for a person to confirm the desktop's dialog.
constexpr guint kSessionResponseSeconds = 10;
constexpr guint kBindResponseSeconds = 60;
// What we read of a desktop's answer: far more than four shortcuts ever need.
constexpr gsize kMaxShortcuts = 64;
constexpr gsize kMaxTextBytes = 256;
// Changes the user makes faster than the desktop answers: the latest wait, older ones are
// answered by it.
constexpr std::size_t kMaxWaiting = 8;

std::string error_text(const GError* error, const char* otherwise) {
    return error != nullptr ? error->message : otherwise;
}

bool cancelled(const GError* error) {
    return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The shortcuts of an answer, a(sa{sv}): ids and the desktop's descriptions, bounded.
Result<std::vector<shortcuts::PortalBound>> read_shortcuts(GVariant* list) {
    if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})")))
        return make_error("the desktop's shortcut list is malformed");
    if (g_variant_n_children(list) > kMaxShortcuts)
        return make_error("the desktop's shortcut list is too long");
    std::vector<shortcuts::PortalBound> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* props_raw = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props_raw)) {
        GVariantPtr props(props_raw);
        shortcuts::PortalBound bound;
        bound.id.assign(id, strnlen(id, kMaxTextBytes));
        const gchar* description = nullptr;
        if (g_variant_lookup(props.get(), "trigger_description", "&s", &description))
            bound.trigger_description.assign(description, strnlen(description, kMaxTextBytes));
        out.push_back(std::move(bound));
    }
    return out;
}

struct Waiting {
    std::vector<shortcuts::PortalSlot> slots;
    std::vector<ShortcutsPortal::Done> dones;  // every change this one answers
};

}  // namespace

struct ShortcutsPortal::Impl {
    std::string app_id;
    Activated activated;
    Changed changed;

    GRef<GDBusConnection> bus;
    guint name_watch = 0;
    // Calls to the current owner; cancelled when the Impl goes or the owner changes, so that a
    // late answer from a portal that has gone never acts on the one that came after it.
    GRef<GCancellable> cancel{g_cancellable_new()};

    // The portal as last seen: its owner's unique name, and why it cannot serve when it cannot.
    std::string owner;
    bool ready = false;
    std::optional<std::string> unavailable;
    bool reason_logged = false;
    guint activated_signal = 0;
    guint changed_signal = 0;
    guint closed_signal = 0;
    std::string session;  // the session handle, empty without a session
    // Some desktops bind once per session: a later set then needs a session of its own.
    bool session_bound = false;
    bool rebinding = false;

    // The one request in flight: its handle, its Response subscription and its time limit.
    std::string request_path;
    guint response_signal = 0;
    guint response_timer = 0;
    std::function<void(Result<GVariantPtr>)> on_response;
    unsigned next_token = 0;

    std::deque<Waiting> waiting;
    std::optional<Waiting> in_flight;
    // What was last bound, bound again in a session the portal re-creates after a restart.
    std::optional<std::vector<shortcuts::PortalSlot>> last_bound;

    ~Impl() {
        g_cancellable_cancel(cancel.get());
        drop_request();
        close_session();
        unsubscribe_portal();
        if (name_watch != 0)
            g_bus_unwatch_name(name_watch);
    }

    void unsubscribe(guint& id) {
        if (id != 0 && bus)
            g_dbus_connection_signal_unsubscribe(bus.get(), id);
        id = 0;
    }

    void unsubscribe_portal() {
        unsubscribe(activated_signal);
        unsubscribe(changed_signal);
        unsubscribe(closed_signal);
    }

    void close_session() {
        if (session.empty() || !bus)
            return;
        // Not waited for: the portal drops the session with our connection anyway.
        send_close(session, kSessionInterface);
        g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
        forget_session();
    }

    void forget_session() {
        unsubscribe(closed_signal);
        session.clear();
        session_bound = false;
    }

    // Sent, not waited for.
    void send_close(const std::string& path, const char* interface) {
        g_dbus_connection_call(bus.get(), owner.c_str(), path.c_str(), interface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
    }

    // --- calls to the portal: each answer comes to a member, never after the Impl has gone ---

    using Answered = void (Impl::*)(GVariantPtr reply, const GError* error);

    template <Answered then>
    void call(const char* interface, const char* method, GVariant* params,
              const GVariantType* reply_type) {
        g_dbus_connection_call(bus.get(), owner.c_str(), kPortalPath, interface, method, params,
                               reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                               cancel.get(), &Impl::finished<then>, this);
    }

    template <Answered then>
    static void finished(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        // Cancelled as the Impl goes (`data` is no longer there) or as the owner changed.
        if (cancelled(error.get()))
            return;
        (static_cast<Impl*>(data)->*then)(std::move(reply), error.get());
    }

    void set_unavailable(std::string reason) {
        ready = false;
        if (!reason_logged || unavailable != reason) {
            dev_log("global shortcuts are not available in this Wayland session: " + reason);
            reason_logged = true;
        }
        unavailable = std::move(reason);
        fail_all(*unavailable);
    }

    // --- requests: a method whose result comes as the Response signal of a request object ---

    void drop_request() {
        unsubscribe(response_signal);
        if (response_timer != 0)
            g_source_remove(response_timer);
        response_timer = 0;
        request_path.clear();
        on_response = nullptr;
    }

    void finish_request(Result<GVariantPtr> outcome) {
        auto callback = std::move(on_response);
        drop_request();
        if (callback)
            callback(std::move(outcome));
    }

    std::string sender_part() const {
        std::string name = g_dbus_connection_get_unique_name(bus.get());
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        for (char& c : name) {
            if (c == '.')
                c = '_';
        }
        return name;
    }

    void listen_for_response(const std::string& path) {
        unsubscribe(response_signal);
        request_path = path;
        response_signal = g_dbus_connection_signal_subscribe(
            bus.get(), owner.c_str(), kRequestInterface, "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::response, this, nullptr);
    }

    // `make_params` builds the call's arguments around the options holding our handle token.
    void request(const char* method, GVariant* (*make_params)(Impl&, GVariant* options),
                 guint seconds, std::function<void(Result<GVariantPtr>)> done) {
        const std::string token = "orvane" + std::to_string(++next_token);
        // Listening before asking: a portal may answer before its method returns.
        listen_for_response(std::string(kPortalPath) + "/request/" + sender_part() + "/" + token);
        on_response = std::move(done);
        response_timer = g_timeout_add_seconds(seconds, &Impl::response_late, this);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        if (std::string(method) == "CreateSession") {
            const std::string session_token = "orvane_session" + std::to_string(next_token);
            g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                  g_variant_new_string(session_token.c_str()));
        }
        call<&Impl::request_made>(kShortcutsInterface, method,
                                  make_params(*this, g_variant_builder_end(&options)),
                                  G_VARIANT_TYPE("(o)"));
    }

    void request_made(GVariantPtr reply, const GError* error) {
        if (!on_response)
            return;  // the request was given up meanwhile
        if (!reply) {
            finish_request(make_error(error_text(error, "no answer")));
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        // A portal older than handle tokens names its own request object.
        if (request_path != path)
            listen_for_response(path);
    }

    static void response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* params, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) {
            self.finish_request(make_error("malformed answer"));
            return;
        }
        guint32 code = 0;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &code, &results);
        GVariantPtr owned(results);
        if (code != 0) {
            self.finish_request(make_error(
                code == 1 ? "refused by the user" : "refused (code " + std::to_string(code) + ")"));
            return;
        }
        self.finish_request(std::move(owned));
    }

    static gboolean response_late(gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        self.response_timer = 0;
        // Withdrawn, so that a desktop dialog still open does not bind anything later.
        self.send_close(self.request_path, kRequestInterface);
        self.finish_request(make_error("the desktop portal did not answer in time"));
        return G_SOURCE_REMOVE;
    }

    // --- the portal on the bus ---

    static void appeared(GDBusConnection*, const gchar*, const gchar* name_owner, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        if (self.owner == name_owner)
            return;
        self.restart(name_owner);
    }

    static void vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        self.forget_portal();
        self.set_unavailable("no desktop portal is running");
    }

    // The session lives in the portal that made it: a new owner gets a new one.
    void forget_portal() {
        // Not ready first: the failed request's answer must not start another one here.
        ready = false;
        auto callback = std::move(on_response);
        drop_request();
        unsubscribe_portal();
        forget_session();
        owner.clear();
        g_cancellable_cancel(cancel.get());
        cancel = GRef<GCancellable>(g_cancellable_new());
        if (callback)
            callback(make_error("the desktop portal went away"));
    }

    void restart(const std::string& new_owner) {
        forget_portal();
        owner = new_owner;
        unavailable.reset();
        // Only the portal's owner speaks for it; anyone else's signals are not ours to believe.
        activated_signal = g_dbus_connection_signal_subscribe(
            bus.get(), owner.c_str(), kShortcutsInterface, "Activated", kPortalPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::activated_cb, this, nullptr);
        changed_signal = g_dbus_connection_signal_subscribe(
            bus.get(), owner.c_str(), kShortcutsInterface, "ShortcutsChanged", kPortalPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &Impl::changed_cb, this, nullptr);
        // A portal with the host registry learns our id from us, before any other call.
        call<&Impl::registered>(kRegistryInterface, "Register",
                                g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr);
    }

    void registered(GVariantPtr reply, const GError* error) {
        if (!reply)
            dev_log("desktop portal: no host registry (" + error_text(error, "no answer") +
                    "); it knows us by our launch");
        call<&Impl::versioned>("org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kShortcutsInterface, "version"),
                               G_VARIANT_TYPE("(v)"));
    }

    void versioned(GVariantPtr reply, const GError* error) {
        guint32 version = 0;
        if (reply) {
            GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
            GVariantPtr value(g_variant_get_variant(boxed.get()));
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32))
                version = g_variant_get_uint32(value.get());
        }
        if (version == 0) {
            set_unavailable("the desktop portal offers no global shortcuts (" +
                            error_text(error, "no version") + ")");
            return;
        }
        dev_log("desktop portal: global shortcuts, version " + std::to_string(version));
        ready = true;
        unavailable.reset();
        reason_logged = false;
        // A portal that restarted lost our shortcuts: they are bound again in a new session.
        if (waiting.empty() && !in_flight && last_bound) {
            waiting.push_back(Waiting{*last_bound, {}});
        }
        next();
    }

    static void activated_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* params, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})")))
            return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(params, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (self.session.empty() || self.session != session)
            return;
        if (self.activated)
            self.activated(std::string(id, strnlen(id, kMaxTextBytes)));
    }

    static void changed_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* params, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))")))
            return;
        const gchar* session = nullptr;
        GVariant* list = nullptr;
        g_variant_get(params, "(&o@a(sa{sv}))", &session, &list);
        GVariantPtr owned(list);
        if (self.session.empty() || self.session != session)
            return;
        auto bound = read_shortcuts(owned.get());
        if (bound && self.changed)
            self.changed(bound.value());
    }

    static void session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant*, gpointer data) {
        auto& self = *static_cast<Impl*>(data);
        dev_log("desktop portal: the desktop closed our shortcuts session");
        self.forget_session();
    }

    // --- binding ---

    void fail_all(const std::string& reason) {
        std::deque<Waiting> failing;
        failing.swap(waiting);
        if (in_flight) {
            failing.push_front(std::move(*in_flight));
            in_flight.reset();
        }
        for (auto& w : failing) {
            for (auto& done : w.dones) {
                if (done)
                    done(make_error(reason));
            }
        }
    }

    void answer(Bound bound) {
        rebinding = false;
        if (!in_flight)
            return;
        Waiting w = std::move(*in_flight);
        in_flight.reset();
        if (bound)
            last_bound = w.slots;
        for (auto& done : w.dones) {
            if (done)
                done(bound);
        }
        next();
    }

    void next() {
        if (!ready || in_flight || waiting.empty())
            return;
        in_flight = std::move(waiting.front());
        waiting.pop_front();
        if (session.empty()) {
            create_session();
        } else {
            bind_slots();
        }
    }

    void create_session() {
        request(
            "CreateSession",
            [](Impl&, GVariant* options) { return g_variant_new("(@a{sv})", options); },
            kSessionResponseSeconds,
            [this](Result<GVariantPtr> results) {
                if (!results) {
                    answer(make_error("no shortcuts session: " + results.error()));
                    return;
                }
                // Version 1 sends the handle as a string, later ones as an object path.
                const gchar* handle = nullptr;
                if (!g_variant_lookup(results.value().get(), "session_handle", "&s", &handle) &&
                    !g_variant_lookup(results.value().get(), "session_handle", "&o", &handle)) {
                    answer(make_error("no shortcuts session: the answer names none"));
                    return;
                }
                if (!g_variant_is_object_path(handle)) {
                    answer(make_error("no shortcuts session: its handle is malformed"));
                    return;
                }
                session = handle;
                closed_signal = g_dbus_connection_signal_subscribe(
                    bus.get(), owner.c_str(), kSessionInterface, "Closed", session.c_str(), nullptr,
                    G_DBUS_SIGNAL_FLAGS_NONE, &Impl::session_closed, this, nullptr);
                bind_slots();
            });
    }

    static GVariant* bind_params(Impl& self, GVariant* options) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& slot : self.in_flight->slots) {
            if (slot.trigger.empty())
                continue;
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&props, "{sv}", "description",
                                  g_variant_new_string(slot.description.c_str()));
            g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                                  g_variant_new_string(slot.trigger.c_str()));
            g_variant_builder_add(&list, "(sa{sv})", std::string(slot.id).c_str(), &props);
        }
        return g_variant_new("(o@a(sa{sv})s@a{sv})", self.session.c_str(),
                             g_variant_builder_end(&list), "", options);
    }

    static GVariant* list_params(Impl& self, GVariant* options) {
        return g_variant_new("(o@a{sv})", self.session.c_str(), options);
    }

    void bind_slots() {
        request("BindShortcuts", &Impl::bind_params, kBindResponseSeconds,
                [this](Result<GVariantPtr> results) {
                    if (!results && session_bound && !rebinding) {
                        // Refused a second binding: the same set in a fresh session, once.
                        rebinding = true;
                        close_session();
                        create_session();
                        return;
                    }
                    rebinding = false;
                    if (!results) {
                        answer(make_error("not bound: " + results.error()));
                        return;
                    }
                    session_bound = true;
                    list_bound();
                });
    }

    // What the desktop holds afterwards is what counts, not what it answered the binding with.
    void list_bound() {
        request("ListShortcuts", &Impl::list_params, kSessionResponseSeconds,
                [this](Result<GVariantPtr> results) {
                    if (!results) {
                        answer(make_error("shortcuts not listed: " + results.error()));
                        return;
                    }
                    GVariantPtr list(g_variant_lookup_value(results.value().get(), "shortcuts",
                                                            G_VARIANT_TYPE("a(sa{sv})")));
                    answer(read_shortcuts(list.get()));
                });
    }
};

ShortcutsPortal::ShortcutsPortal() : impl_(std::make_unique<Impl>()) {}

ShortcutsPortal::~ShortcutsPortal() {
    assert(on_main_thread());
}

std::unique_ptr<ShortcutsPortal> ShortcutsPortal::start(std::string app_id, Activated activated,
                                                        Changed changed) {
    assert(on_main_thread());
    std::unique_ptr<ShortcutsPortal> portal(new ShortcutsPortal());
    Impl& impl = *portal->impl_;
    impl.app_id = std::move(app_id);
    impl.activated = std::move(activated);
    impl.changed = std::move(changed);
    GError* raw = nullptr;
    impl.bus = GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!impl.bus) {
        impl.set_unavailable("no session bus (" + error_text(error.get(), "unknown") + ")");
        return portal;
    }
    // The portal is started on demand by the bus; its owner is followed for the whole run.
    impl.name_watch = g_bus_watch_name_on_connection(
        impl.bus.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, &Impl::appeared,
        &Impl::vanished, &impl, nullptr);
    return portal;
}

void ShortcutsPortal::bind(std::vector<shortcuts::PortalSlot> slots, Done done) {
    assert(on_main_thread());
    Impl& impl = *impl_;
    if (impl.unavailable && !impl.ready) {
        done(make_error(*impl.unavailable));
        return;
    }
    // Only the newest set matters to the desktop: it answers every change still waiting.
    if (!impl.waiting.empty()) {
        Waiting& newest = impl.waiting.back();
        newest.slots = std::move(slots);
        if (newest.dones.size() >= kMaxWaiting) {
            done(make_error("too many shortcut changes waiting for the desktop"));
            return;
        }
        newest.dones.push_back(std::move(done));
        return;
    }
    impl.waiting.push_back(Waiting{std::move(slots), {std::move(done)}});
    impl.next();
}

}  // namespace orvane::platform
