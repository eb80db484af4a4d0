#include <jsc/jsc.h>

#include <cassert>
#include <memory>
#include <string>
#include <variant>

#include "core/dev_log.hpp"
#include "host/bridge_message.hpp"
#include "host/commands.hpp"
#include "net/nowplaying_fetch.hpp"
#include "net/stream_proxy.hpp"
#include "platform/linux/async_task.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/shell.hpp"

namespace orvane::platform {

namespace {

using nlohmann::json;

constexpr const char* kHandler = "orvane";
constexpr const char* kDocumentPrefix = "orvane://localhost/";
// Events reach the document as a call whose arguments are data; nothing is pasted into script.
constexpr const char* kDeliver =
    "const bridge = window.__ORVANE__; if (bridge) bridge.__deliver(name, payload);";

// Every call is answered exactly once, with a value or a refusal; the reply may outlive the
// handler when the work runs on the pool.
class Reply {
  public:
    Reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(GRef<JSCContext>::ref(context)) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (!answered_)
            refuse("the host dropped the call");
        webkit_script_message_reply_unref(reply_);
    }

    void answer(const json& value) { answer_text(value.dump()); }
    void answer_text(const std::string& json_text) {
        assert(on_main_thread());
        if (answered_)
            return;
        answered_ = true;
        JSCValue* v = jsc_value_new_string(context_.get(), json_text.c_str());
        webkit_script_message_reply_return_value(reply_, v);
        g_object_unref(v);
    }
    void refuse(const std::string& text) {
        if (answered_)
            return;
        answered_ = true;
        webkit_script_message_reply_return_error_message(reply_, text.c_str());
    }

  private:
    WebKitScriptMessageReply* reply_;
    GRef<JSCContext> context_;
    bool answered_ = false;
};

bool left_button_down(Shell& shell) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(shell.window));
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
        return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

void run_command(Shell& shell, const commands::Command& command, std::shared_ptr<Reply> reply) {
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, commands::QuitApp>) {
                reply->answer(nullptr);
                GApplication* app = G_APPLICATION(shell.app);
                post([app] { g_application_quit(app); });
            } else if constexpr (std::is_same_v<T, commands::LeftMouseDown>) {
                reply->answer(left_button_down(shell));
            } else if constexpr (std::is_same_v<T, commands::StreamProxyBase>) {
                reply->answer(shell.relay ? shell.relay->base_url() : std::string());
            } else if constexpr (std::is_same_v<T, commands::FetchNowplaying>) {
                if (auto valid = net::check_nowplaying_sid(c.sid); !valid) {
                    reply->refuse(valid.error());
                    return;
                }
                run_blocking(
                    [sid = c.sid, endpoints = shell.endpoints]() -> Result<std::string> {
                        auto data = net::fetch_nowplaying_blocking(endpoints, sid);
                        if (!data)
                            return make_error(data.error());
                        return data.value().dump();
                    },
                    [reply](Result<std::string> outcome) {
                        if (outcome) {
                            reply->answer_text(outcome.value());
                        } else {
                            reply->refuse(outcome.error());
                        }
                    });
            }
        },
        command);
}

void handle_call(Shell& shell, const BridgeMessage& msg, std::shared_ptr<Reply> reply) {
    if (!is_permitted(shell.config.permissions, msg.kind, msg.name)) {
        reply->refuse(msg.kind + " " + msg.name + " is not allowed");
        return;
    }
    if (msg.kind == "command") {
        auto decoded = commands::decode(msg.name, msg.args);
        if (!decoded) {
            reply->refuse("unknown command " + msg.name);
        } else if (!decoded->ok()) {
            reply->refuse(decoded->error());
        } else {
            run_command(shell, decoded->value(), std::move(reply));
        }
    } else if (msg.kind == "window") {
        auto result = run_window_operation(shell, msg.name, msg.args);
        if (result) {
            reply->answer(result.value());
        } else {
            reply->refuse(result.error());
        }
    } else if (msg.kind == "event") {
        // Listeners live in the document's bridge; the host only vouches for the permission.
        reply->answer(nullptr);
    } else {
        reply->refuse(msg.kind + " " + msg.name + " is not allowed");
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw,
                    gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    auto reply = std::make_shared<Reply>(raw, jsc_value_get_context(value));
    const char* uri = shell.view != nullptr ? webkit_web_view_get_uri(shell.view) : nullptr;
    if (uri == nullptr || !g_str_has_prefix(uri, kDocumentPrefix)) {
        reply->refuse("calls are accepted from the player's document only");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        reply->refuse("bridge message is not text");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    auto msg = parse_bridge_message(text.get());
    if (!msg) {
        reply->refuse(msg.error());
        return TRUE;
    }
    try {
        handle_call(shell, msg.value(), reply);
    } catch (const std::exception& e) {
        reply->refuse(std::string("host failure: ") + e.what());
    }
    return TRUE;
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* manager) {
    std::string signal = std::string("script-message-with-reply-received::") + kHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                           nullptr);
    auto source = shell.assets.internal("bridge.js");
    if (!source) {
        dev_log("bridge script missing: " + source.error());
        return;
    }
    WebKitUserScript* script =
        webkit_user_script_new(source.value().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void emit_event(Shell& shell, const std::string& name, const json& payload) {
    assert(on_main_thread());
    if (shell.view == nullptr)
        return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.dump().c_str()));
    // The call borrows the arguments without sinking them: own them here, or each event leaks.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(shell.view, kDeliver, -1, arguments, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

}  // namespace orvane::platform
