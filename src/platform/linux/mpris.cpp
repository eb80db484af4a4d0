// The desktop's media controls as an MPRIS 2 player on the session bus.
#include <gio/gio.h>

#include <cassert>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dev_log.hpp"
#include "platform/linux/bus_text.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/main_thread.hpp"
#include "platform/media_controls.hpp"

namespace orvane::platform {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Track ids are ours: paths under /org/mpris are reserved for the interface itself.
constexpr const char* kTrackIdPrefix = "/ru/orvane/track/";

// GDBus checks incoming calls against this text, so unknown names and wrong argument types do not
// reach the callbacks. Each property here needs a row in kProperties whose value has the type
// declared here, and each method a row in kMethods. The methods have no out arguments, which is
// why one empty reply fits them all.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

struct NodeInfoDeleter {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// Returns a floating value for the caller to take over. The explicit length 0 is what allows the
// null array; a length of -1 would look for a terminator.
GVariant* empty_strings() {
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

// State behind one MediaControls, meant for the main thread. GDBus gets its plain address as user
// data, so the registrations and the name must be given up before it is destroyed; the callables
// from publisher hold only a weak pointer and can find it gone.
struct MediaControls::Impl {
    MediaControlsConfig config;
    MediaControlsHandlers handlers;
    std::unique_ptr<GDBusNodeInfo, NodeInfoDeleter> node;
    guint owner_id = 0;
    bool owned = false;  // the name was ours at some point
    GRef<GDBusConnection> connection;
    std::vector<guint> registrations;

    media::NowPlayingInfo info;
    // False until the first apply, then true for good; until then the metadata is an empty
    // dictionary.
    bool has_track = false;
    unsigned long long track_number = 0;

    GVariant* metadata() const;
    void apply(const media::NowPlayingInfo& next);
    void emit_changes(const char* interface, const std::vector<GVariant*>& before);
    void register_objects(GDBusConnection* bus);
    void unregister_objects();
    void run_command(const std::string& interface, const std::string& method);
};

namespace {

using Impl = MediaControls::Impl;

// Every property, with what it reads; changes are found by comparing these values before and
// after an update, so a property added here is announced without further code.
struct Property {
    const char* interface;
    const char* name;
    // Expected to give a floating value at each call: GDBus takes the one from on_get_property,
    // while apply and emit_changes sink theirs and release them. A getter that returned a
    // reference it owned would leak one each time.
    GVariant* (*get)(const Impl&);
    bool write_ignored;  // writable as the interface declares it; the document owns the value
};

// The order is free, but apply and emit_changes pair old and new values by index in this table.
// Getters with a constant result, such as Position at 0, answer reads and are never announced as
// changed.
const Property kProperties[] = {
    {kRootInterface, "CanQuit", [](const Impl&) { return g_variant_new_boolean(TRUE); }, false},
    {kRootInterface, "CanRaise", [](const Impl&) { return g_variant_new_boolean(TRUE); }, false},
    {kRootInterface, "HasTrackList", [](const Impl&) { return g_variant_new_boolean(FALSE); },
     false},
    {kRootInterface, "Identity", [](const Impl& m) { return bus_string(m.config.identity); },
     false},
    {kRootInterface, "DesktopEntry",
     [](const Impl& m) { return bus_string(m.config.desktop_entry); }, false},
    {kRootInterface, "SupportedUriSchemes", [](const Impl&) { return empty_strings(); }, false},
    {kRootInterface, "SupportedMimeTypes", [](const Impl&) { return empty_strings(); }, false},
    // Never "Stopped": the player has a track to show even while silent.
    {kPlayerInterface, "PlaybackStatus",
     [](const Impl& m) { return g_variant_new_string(m.info.playing ? "Playing" : "Paused"); },
     false},
    {kPlayerInterface, "Rate", [](const Impl&) { return g_variant_new_double(1.0); }, true},
    {kPlayerInterface, "Metadata", [](const Impl& m) { return m.metadata(); }, false},
    {kPlayerInterface, "Volume", [](const Impl&) { return g_variant_new_double(1.0); }, true},
    {kPlayerInterface, "Position", [](const Impl&) { return g_variant_new_int64(0); }, false},
    {kPlayerInterface, "MinimumRate", [](const Impl&) { return g_variant_new_double(1.0); }, false},
    {kPlayerInterface, "MaximumRate", [](const Impl&) { return g_variant_new_double(1.0); }, false},
    {kPlayerInterface, "CanGoNext", [](const Impl&) { return g_variant_new_boolean(TRUE); }, false},
    {kPlayerInterface, "CanGoPrevious", [](const Impl&) { return g_variant_new_boolean(TRUE); },
     false},
    {kPlayerInterface, "CanPlay", [](const Impl&) { return g_variant_new_boolean(TRUE); }, false},
    {kPlayerInterface, "CanPause", [](const Impl&) { return g_variant_new_boolean(TRUE); }, false},
    {kPlayerInterface, "CanSeek", [](const Impl&) { return g_variant_new_boolean(FALSE); }, false},
    {kPlayerInterface, "CanControl", [](const Impl&) { return g_variant_new_boolean(TRUE); },
     false},
};

const Property* find_property(std::string_view interface, std::string_view name) {
    for (const auto& p : kProperties) {
        if (interface == p.interface && name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

enum class Action { raise, quit, command, nothing };

struct Method {
    const char* interface;
    const char* name;
    Action action;
    media::RemoteCommand command;
};

// Seek, SetPosition and OpenUri are accepted and do nothing, which agrees with CanSeek being false
// and the list of URI schemes being empty.
const Method kMethods[] = {
    {kRootInterface, "Raise", Action::raise, {}},
    {kRootInterface, "Quit", Action::quit, {}},
    {kPlayerInterface, "Play", Action::command, media::RemoteCommand::play},
    {kPlayerInterface, "Pause", Action::command, media::RemoteCommand::pause},
    {kPlayerInterface, "PlayPause", Action::command, media::RemoteCommand::play_pause},
    {kPlayerInterface, "Next", Action::command, media::RemoteCommand::next},
    {kPlayerInterface, "Previous", Action::command, media::RemoteCommand::previous},
    {kPlayerInterface, "Stop", Action::command, media::RemoteCommand::stop},
    {kPlayerInterface, "Seek", Action::nothing, {}},
    {kPlayerInterface, "SetPosition", Action::nothing, {}},
    {kPlayerInterface, "OpenUri", Action::nothing, {}},
};

// Runs f and turns an exception into a log line, since it is used inside a C callback of GDBus,
// which an exception must not unwind through.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        dev_log(std::string("media controls: ") + what + " failed: " + e.what());
    } catch (...) {
        dev_log(std::string("media controls: ") + what + " failed");
    }
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                    const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                    gpointer data) {
    auto& impl = *static_cast<Impl*>(data);
    // Answer first: a handler may end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The reply above has used up the invocation, so a handler's failure can only be logged here,
    // not reported to the client.
    guarded(method, [&] { impl.run_command(interface, method); });
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                          const gchar* name, GError** error, gpointer data) {
    const auto& impl = *static_cast<const Impl*>(data);
    if (const Property* p = find_property(interface, name)) {
        return p->get(impl);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
}

gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                         const gchar* name, GVariant*, GError** error, gpointer) {
    if (const Property* p = find_property(interface, name); p != nullptr && p->write_ignored) {
        return TRUE;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", name);
    return FALSE;
}

const GDBusInterfaceVTable kVTable = {on_method_call, on_get_property, on_set_property, {}};

}  // namespace

// Looks up the pair of interface and method in kMethods and acts on the first row that fits. A
// handler that was not set, like a pair with no row, is passed over without an error.
void Impl::run_command(const std::string& interface, const std::string& method) {
    for (const auto& m : kMethods) {
        if (interface != m.interface || method != m.name) {
            continue;
        }
        switch (m.action) {
            case Action::raise:
                if (handlers.on_raise) {
                    handlers.on_raise();
                }
                return;
            case Action::quit:
                if (handlers.on_quit) {
                    handlers.on_quit();
                }
                return;
            case Action::command:
                if (handlers.on_command) {
                    handlers.on_command(m.command);
                }
                return;
            case Action::nothing:
                return;
        }
    }
}

GVariant* Impl::metadata() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (has_track) {
        // Digits after the prefix keep this a valid object path, which g_variant_new_object_path
        // demands. With track_number 3 the id ends in track/3.
        const std::string id = kTrackIdPrefix + std::to_string(track_number);
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(id.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:title", bus_string(info.title));
        GVariantBuilder artists;
        g_variant_builder_init(&artists, G_VARIANT_TYPE_STRING_ARRAY);
        // An unknown artist gives an empty list, not a list with one empty string.
        if (!info.artist.empty()) {
            g_variant_builder_add_value(&artists, bus_string(info.artist));
        }
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
        g_variant_builder_add(&b, "{sv}", "xesam:album", bus_string(info.album));
        if (!info.art_url.empty()) {
            g_variant_builder_add(&b, "{sv}", "mpris:artUrl", bus_string(info.art_url));
        }
    }
    return g_variant_builder_end(&b);
}

// Takes a snapshot of all property values, updates the state, then lets emit_changes compare. The
// snapshot must be complete before has_track, track_number or info changes, or the difference is
// lost.
void Impl::apply(const media::NowPlayingInfo& next) {
    assert(on_main_thread());
    std::vector<GVariant*> before;
    for (const auto& p : kProperties) {
        before.push_back(g_variant_ref_sink(p.get(*this)));
    }
    // A new id for a new track, so clients drop what they show of the previous one.
    if (!has_track || next.title != info.title || next.artist != info.artist ||
        next.album != info.album) {
        // Pausing or a new cover keeps the number: only title, artist and album count. Playing A,
        // then B, then A again gives 1, 2 and 3, so a track that returns has a new id.
        ++track_number;
    }
    has_track = true;
    info = next;
    emit_changes(kRootInterface, before);
    emit_changes(kPlayerInterface, before);
    for (GVariant* v : before) {
        g_variant_unref(v);
    }
}

// before must hold one value for each row of kProperties in the same order, the other interface's
// rows included, as i indexes both.
void Impl::emit_changes(const char* interface, const std::vector<GVariant*>& before) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    bool any = false;
    for (std::size_t i = 0; i < std::size(kProperties); ++i) {
        const Property& p = kProperties[i];
        if (std::string_view(p.interface) != interface) {
            continue;
        }
        GVariant* now = g_variant_ref_sink(p.get(*this));
        if (!g_variant_equal(before[i], now)) {
            g_variant_builder_add(&changed, "{sv}", p.name, now);
            any = true;
        }
        g_variant_unref(now);
    }
    // Ended even when nothing changed, as this also releases what the builder holds. Sinking gives
    // one reference to drop at the end, whether or not the signal took another.
    GVariant* changes = g_variant_ref_sink(g_variant_builder_end(&changed));
    // Without a connection the change is not sent, but the state is kept, so a client that reads
    // the properties later gets the current values.
    if (any && connection) {
        GError* raw = nullptr;
        // The null destination broadcasts the signal. The last array, for names whose values are
        // to be fetched anew, stays empty because the new values are sent along.
        g_dbus_connection_emit_signal(
            connection.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", g_variant_new("(s@a{sv}@as)", interface, changes, empty_strings()),
            &raw);
        GErrorPtr error(raw);
        if (error) {
            dev_log(std::string("media controls: cannot announce a change: ") + error->message);
        }
    }
    g_variant_unref(changes);
}

void Impl::register_objects(GDBusConnection* bus) {
    unregister_objects();
    // bus is only lent to the callback, so a reference of our own is taken for later signals and
    // for unregistering.
    connection = GRef<GDBusConnection>::ref(bus);
    for (GDBusInterfaceInfo** iface = node->interfaces; *iface != nullptr; ++iface) {
        GError* raw = nullptr;
        const guint id = g_dbus_connection_register_object(bus, kObjectPath, *iface, &kVTable, this,
                                                           nullptr, &raw);
        GErrorPtr error(raw);
        if (id == 0) {
            dev_log(std::string("media controls: cannot publish ") + (*iface)->name + ": " +
                    (error ? error->message : "unknown error"));
        } else {
            registrations.push_back(id);
        }
    }
}

// May run repeatedly: the second time there are no ids left and no connection. The ids go while
// connection is still held, since they mean nothing without it.
void Impl::unregister_objects() {
    if (connection) {
        for (const guint id : registrations) {
            g_dbus_connection_unregister_object(connection.get(), id);
        }
    }
    registrations.clear();
    connection = GRef<GDBusConnection>();
}

MediaControls::MediaControls() = default;

// Returns an object in each case, never null: when the description cannot be parsed or the bus is
// missing, publish still updates the state and simply has nobody to tell. The name is requested
// asynchronously, so the objects appear only once the main loop runs.
std::unique_ptr<MediaControls> MediaControls::create(const MediaControlsConfig& config,
                                                     MediaControlsHandlers handlers) {
    assert(on_main_thread());
    std::unique_ptr<MediaControls> controls(new MediaControls());
    auto impl = std::make_shared<Impl>();
    impl->config = config;
    impl->handlers = std::move(handlers);
    GError* raw = nullptr;
    impl->node.reset(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
    GErrorPtr error(raw);
    if (!impl->node) {
        dev_log(std::string("media controls: bad interface description: ") + error->message);
        controls->impl_ = std::move(impl);
        return controls;
    }
    // The callbacks stop before the impl goes: the destructor unowns the name first.
    impl->owner_id = g_bus_own_name(
        G_BUS_TYPE_SESSION, config.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, gpointer data) {
            // GDBus calls this when it has the connection and before it asks for the name, so the
            // objects are there by the time clients see the name.
            auto* impl = static_cast<Impl*>(data);
            impl->owned = true;
            impl->register_objects(bus);
        },
        nullptr,
        [](GDBusConnection* bus, const gchar* name, gpointer data) {
            auto* impl = static_cast<Impl*>(data);
            // Nobody may take the name from us: lost after it was ours, with the bus still
            // there, it was given up for an update's restart, and that is no fault.
            if (bus == nullptr || !impl->owned) {
                dev_log(std::string("media controls: ") +
                        (bus == nullptr ? "no session bus" : std::string(name) + " is taken"));
            }
            impl->unregister_objects();
        },
        impl.get(), nullptr);
    // Moving the shared pointer leaves the Impl where it is, so the address given to GDBus stays
    // valid.
    controls->impl_ = std::move(impl);
    return controls;
}

MediaControls::~MediaControls() {
    if (!impl_) {
        return;
    }
    if (impl_->owner_id != 0) {
        g_bus_unown_name(impl_->owner_id);
    }
    // Impl has no destructor of its own to do this, and GDBus would otherwise keep a pointer to
    // it.
    impl_->unregister_objects();
}

void MediaControls::publish(const media::NowPlayingInfo& info) {
    publisher()(info, nullptr);
}

std::function<void(const media::NowPlayingInfo&, std::function<void()>)> MediaControls::publisher()
    const {
    // The callable may outlive the controls, since it holds them weakly and touches the state only
    // in the posted task. info is copied into that task because the caller's reference may be gone
    // by then.
    return [weak = std::weak_ptr<Impl>(impl_)](const media::NowPlayingInfo& info,
                                               std::function<void()> published) {
        post([weak, info, published = std::move(published)] {
            if (auto impl = weak.lock()) {
                impl->apply(info);
            }
            // Called also when the controls are gone, so a caller waiting for it is not left
            // hanging.
            if (published) {
                published();
            }
        });
    };
}

}  // namespace orvane::platform
