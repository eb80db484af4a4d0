/*
 * Carries text both ways between the WebKit document and the host. A message posted by the
 * document reaches on_message, which checks the page's address and the value's type, then hands
 * the text to the dispatcher with a reply object that can be kept for later. Events go the other
 * way through deliver, as arguments of a script call. The signal holds a bare pointer to the Impl
 * that WebBridge owns, so the destructor disconnects it; the dispatcher is borrowed and must
 * outlive the bridge.
 */
#include "platform/linux/webkit_bridge.hpp"

#include <jsc/jsc.h>

#include <cassert>
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/webkit_document.hpp"
#include "platform/linux/webkit_handles.hpp"
#include "platform/main_thread.hpp"

namespace orvane::platform {

namespace {

// The signal's detail, the registration and the unregistration must all use this same name.
constexpr const char* kHandler = "orvane";
// Events reach the document as a call whose arguments are data; nothing is pasted into script.
constexpr const char* kDeliver =
    "const bridge = window.__ORVANE__; if (bridge) bridge.__deliver(name, payload);";

// Every call is answered exactly once, with a value or a refusal; the reply may outlive the
// handler when the work runs on the pool.
class ScriptReply final : public CallReply {
  public:
    // Takes its own references, because the signal only lends both objects until on_message
    // returns.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(GRef<JSCContext>::ref(context)) {}
    // Runs when the last holder lets go; without the refusal the document's promise would stay
    // pending.
    ~ScriptReply() override {
        if (!answered_)
            refuse("the host dropped the call");
    }

    void answer(const std::string& json_text) override {
        assert(on_main_thread());
        if (answered_)
            return;
        // The first outcome wins, and later calls to answer or refuse do nothing.
        answered_ = true;
        // The JSON goes back as a plain string, so the document receives text and not an object.
        GRef<JSCValue> value(jsc_value_new_string(context_.get(), json_text.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }
    void refuse(const std::string& text) override {
        if (answered_)
            return;
        answered_ = true;
        webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    }

  private:
    ScriptReplyPtr reply_;
    GRef<JSCContext> context_;
    bool answered_ = false;
};

}  // namespace

struct WebBridge::Impl {
    GRef<WebKitWebView> view;
    GRef<WebKitUserContentManager> content;
    BridgeDispatcher* dispatcher = nullptr;
    gulong handler_id = 0;
};

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw,
                    gpointer data) {
    auto& native = *static_cast<WebBridge::Impl*>(data);
    auto reply = std::make_shared<ScriptReply>(raw, jsc_value_get_context(value));
    // Checked for each message, since the view may have moved to another page after the bridge was
    // attached.
    if (!is_document_address(webkit_web_view_get_uri(native.view.get()))) {
        reply->refuse("calls are accepted from the player's document only");
        return TRUE;
    }
    // Conversion alone would accept anything: a plain object would turn into "[object Object]".
    if (!jsc_value_is_string(value)) {
        reply->refuse("bridge message is not text");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    // An exception must not unwind through GLib's C frames. If the dispatcher answered before
    // throwing, this refusal has no effect.
    try {
        native.dispatcher->handle(text.get(), reply);
    } catch (const std::exception& e) {
        reply->refuse(std::string("host failure: ") + e.what());
    }
    // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
    return TRUE;
}

}  // namespace

std::unique_ptr<WebBridge> attach_webkit_bridge(WebKitWebView* view, const std::string& script,
                                                BridgeDispatcher& dispatcher) {
    auto native = std::make_unique<WebBridge::Impl>();
    native->view = GRef<WebKitWebView>::ref(view);
    native->content =
        GRef<WebKitUserContentManager>::ref(webkit_web_view_get_user_content_manager(view));
    native->dispatcher = &dispatcher;
    const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
    // Connected before the handler is registered, so no message can arrive without a listener.
    native->handler_id = g_signal_connect(native->content.get(), signal.c_str(),
                                          G_CALLBACK(on_message), native.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(native->content.get(),
                                                                           kHandler, nullptr);
    if (!script.empty())
        add_start_script(native->content.get(), script);
    // Moving the pointer leaves the Impl at the same address, so the one given to the signal stays
    // valid.
    return std::make_unique<WebBridge>(std::move(native));
}

WebBridge::WebBridge(std::unique_ptr<Impl> native) : impl_(std::move(native)) {}

WebBridge::~WebBridge() {
    // Both calls need `impl_`, which is destroyed only after this body; a handler left connected
    // would then point at freed memory.
    webkit_user_content_manager_unregister_script_message_handler(impl_->content.get(), kHandler);
    g_signal_handler_disconnect(impl_->content.get(), impl_->handler_id);
}

// The payload travels as JSON text. If the document has no `__ORVANE__` object yet, the script
// does nothing and the event is lost.
void WebBridge::deliver(std::string_view wire_name, const nlohmann::json& payload) {
    assert(on_main_thread());
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // A string_view need not end in a null byte, which g_variant_new_string requires.
    const std::string name(wire_name);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.dump().c_str()));
    // The call borrows the arguments without sinking them: own them here, or each event leaks.
    GVariantPtr arguments(g_variant_ref_sink(g_variant_builder_end(&args)));
    // The length -1 means the script is null-terminated; with no callback, its result is not
    // waited for.
    webkit_web_view_call_async_javascript_function(impl_->view.get(), kDeliver, -1, arguments.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvane::platform
