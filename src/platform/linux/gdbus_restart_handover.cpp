#include <gio/gio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/dev_log.hpp"
#include "core/owned_temp_paths.hpp"
#include "host/instance_lock.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/restart_handover.hpp"

namespace orvane::platform {

namespace {

constexpr int kCallTimeoutMs = 2000;
constexpr guint32 kDoNotQueue = 4;    // RequestName's flag
constexpr guint32 kPrimaryOwner = 1;  // and its answer when the name is ours

GVariantPtr call_bus(GDBusConnection* bus, const char* method, GVariant* args,
                     const char* reply_type) {
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
    GErrorPtr error(raw);
    if (error) {
        dev_log(std::string("restart: ") + method + ": " + error->message);
    }
    return reply;
}

// The well-known names the connection owns: the application's own, the media controls' and any
// a library took for us. The bus has no call that lists one owner's names.
std::vector<std::string> owned_names(GDBusConnection* bus) {
    std::vector<std::string> owned;
    const char* self = g_dbus_connection_get_unique_name(bus);
    GVariantPtr all = call_bus(bus, "ListNames", nullptr, "(as)");
    if (self == nullptr || !all) {
        return owned;
    }
    GVariantPtr names(g_variant_get_child_value(all.get(), 0));
    GVariantIter iter;
    g_variant_iter_init(&iter, names.get());
    const char* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) {
        if (name[0] == ':') {
            continue;
        }
        GVariantPtr owner = call_bus(bus, "GetNameOwner", g_variant_new("(s)", name), "(s)");
        const char* owner_name = nullptr;
        if (owner) {
            g_variant_get(owner.get(), "(&s)", &owner_name);
            if (std::strcmp(owner_name, self) == 0) {
                owned.emplace_back(name);
            }
        }
    }
    return owned;
}

}  // namespace

update::RestartHandover restart_handover(const std::string& lock_path) {
    struct Given {
        GRef<GDBusConnection> bus;
        std::vector<std::string> names;
    };
    auto given = std::make_shared<Given>();
    update::RestartHandover handover;
    // The bus answers ReleaseName once the name is free, so the new program finds it free; a
    // closed connection's names are freed only when the bus gets round to noticing.
    handover.release = [given] {
        // The new image never learns of this one's files.
        remove_owned_temp_paths();
        release_instance_lock();
        GError* raw = nullptr;
        given->bus = GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!given->bus) {
            return;
        }
        given->names = owned_names(given->bus.get());
        for (const std::string& name : given->names) {
            call_bus(given->bus.get(), "ReleaseName", g_variant_new("(s)", name.c_str()), "(u)");
        }
    };
    handover.retake = [given, lock_path] {
        if (acquire_instance_lock(lock_path) == LockOutcome::HeldElsewhere) {
            dev_log("restart: another copy took the instance lock");
        }
        for (const std::string& name : given->names) {
            GVariantPtr reply = call_bus(given->bus.get(), "RequestName",
                                         g_variant_new("(su)", name.c_str(), kDoNotQueue), "(u)");
            guint32 outcome = 0;
            if (reply) {
                g_variant_get(reply.get(), "(u)", &outcome);
            }
            if (outcome != kPrimaryOwner) {
                dev_log("restart: cannot take back the bus name " + name);
            }
        }
    };
    return handover;
}

}  // namespace orvane::platform
