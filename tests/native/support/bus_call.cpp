/*
 * Makes a D-Bus call without blocking the main loop, so a program answering on that loop can
 * reply. The call's callback fills a shared record, and the loop runs until that record is marked
 * done.
 */
#include "support/bus_call.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/main_loop.hpp"

namespace orvane::test {

namespace {

constexpr int kCallTimeoutMs = 5000;

struct Pending {
    bool done = false;
    platform::GVariantPtr reply;
    std::string error;
};

}  // namespace

platform::GVariantPtr call_on_loop(GDBusConnection* bus, const char* destination, const char* path,
                                   const char* interface, const char* method, GVariant* args,
                                   std::string* error) {
    // Shared with the answer, which may come after this has stopped waiting.
    auto pending = std::make_shared<Pending>();
    g_dbus_connection_call(
        bus, destination, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes over the heap-allocated pointer passed with the call, so it is freed when the
            // callback ends, even after the caller has left.
            std::unique_ptr<std::shared_ptr<Pending>> held(
                static_cast<std::shared_ptr<Pending>*>(data));
            Pending& p = **held;
            GError* raw = nullptr;
            p.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
            platform::GErrorPtr failure(raw);
            if (failure)
                p.error = failure->message;
            p.done = true;
        },
        new std::shared_ptr<Pending>(pending));
    // Waits 6000 ms, a second longer than the call's own 5000, so a time-out normally arrives as
    // an error with its message.
    const bool answered = run_loop_until([&] { return pending->done; },
                                         std::chrono::milliseconds(kCallTimeoutMs + 1000));
    EXPECT_TRUE(answered) << method << " got no answer, not even its time-out";
    if (error != nullptr)
        *error = answered ? pending->error : "no answer";
    return std::move(pending->reply);
}

}  // namespace orvane::test
