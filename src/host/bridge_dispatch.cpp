/*
 * Takes a raw message through a size check, parsing and the permission list, then routes it by
 * kind: a command goes through its table row, a window operation straight to the host services,
 * and an event gets a plain null. A step that fails refuses the reply and stops, so later steps
 * can rely on what earlier ones established. The reply is held by shared pointer because pool work
 * and late answers outlive the call to handle. Results become text through answer_text, whose own
 * failure turns into a refusal too.
 */
#include "host/bridge_dispatch.hpp"

#include <exception>
#include <utility>

#include "host/bridge_message.hpp"
#include "host/json_bounds.hpp"

namespace orvane {

using nlohmann::json;

namespace {

std::string not_available(std::string_view kind, std::string_view name) {
    return std::string(kind) + " " + std::string(name) + " is not available";
}

// An error from the work itself is passed on unchanged; a failure to write the answer out is
// prefixed with `command`, since that error would not otherwise say which call it belongs to.
template <class Json>
void answer_value(CallReply& reply, const std::string& command, const Result<Json>& answer) {
    if (!answer) {
        reply.refuse(answer.error());
        return;
    }
    auto text = answer_text(answer.value());
    if (text) {
        reply.answer(text.value());
    } else {
        reply.refuse(command + ": " + text.error());
    }
}

}  // namespace

BridgeDispatcher::BridgeDispatcher(std::span<const char* const> permissions, HostServices& services,
                                   PoolRunner pool, std::span<const commands::CommandRow> commands)
    : permissions_(permissions), services_(services), pool_(std::move(pool)), commands_(commands) {}

void BridgeDispatcher::handle(std::string_view message, const std::shared_ptr<CallReply>& reply) {
    // Measured before parsing, so an oversized message never builds a JSON tree; one of exactly 1
    // << 20 bytes still passes.
    if (message.size() > kMaxBridgeMessageBytes) {
        reply->refuse("bridge message is too long");
        return;
    }
    auto parsed = parse_bridge_message(message);
    if (!parsed) {
        reply->refuse(parsed.error());
        return;
    }
    const BridgeMessage& msg = parsed.value();
    // Comes before any lookup, so an unlisted name gets the same refusal whether or not the host
    // implements it.
    if (!is_permitted(permissions_, msg.kind, msg.name)) {
        reply->refuse(msg.kind + " " + msg.name + " is not allowed");
        return;
    }
    try {
        if (msg.kind == "command") {
            run_command(msg.name, msg.args, reply);
        } else if (msg.kind == "window") {
            auto outcome = services_.window_operation(msg.name, msg.args);
            if (!outcome) {
                reply->refuse(not_available(msg.kind, msg.name));
            } else {
                answer_value(*reply, "window " + msg.name, *outcome);
            }
        } else if (msg.kind == "event") {
            // Listeners live in the document's bridge; the host only vouches for the permission.
            reply->answer("null");
        } else {
            reply->refuse(not_available(msg.kind, msg.name));
        }
    } catch (const std::exception& e) {
        reply->refuse(std::string("host failure: ") + e.what());
    }
}

void BridgeDispatcher::run_command(const std::string& name, const json& args,
                                   const std::shared_ptr<CallReply>& reply) {
    const commands::CommandRow* row = commands::find(commands_, name);
    if (row == nullptr) {
        reply->refuse(not_available("command", name));
        return;
    }
    // These rows leave `decode` null and fill `decode_later`, so this branch has to come before
    // the call to `decode` below.
    if (row->place == commands::Place::MainThreadLater) {
        auto start = row->decode_later(ArgReader(name, args));
        if (!start) {
            reply->refuse(start.error());
            return;
        }
        // The callback owns its label and a share of the reply, as the answer may come after this
        // function has returned.
        start.value()(services_, [reply, label = "command " + name](commands::Answer answer) {
            answer_value(*reply, label, answer);
        });
        return;
    }
    auto start = row->decode(ArgReader(name, args));
    if (!start) {
        reply->refuse(start.error());
        return;
    }
    // Runs on the main thread for pool rows too: this is where a command reads the services and
    // may refuse early.
    auto work = start.value()(services_);
    if (!work) {
        reply->refuse(work.error());
        return;
    }
    if (row->place == commands::Place::MainThread) {
        answer_value(*reply, "command " + name, work.value()());
        return;
    }
    // The answer is written out on the worker too: a large one costs the main thread nothing.
    pool_(
        [work = std::move(work).value(), label = "command " + name]() -> Result<std::string> {
            auto answer = work();
            if (!answer)
                return make_error(answer.error());
            auto text = answer_text(answer.value());
            if (!text)
                return make_error(label + ": " + text.error());
            return text;
        },
        [reply](Result<std::string> outcome) {
            if (outcome) {
                reply->answer(outcome.value());
            } else {
                reply->refuse(outcome.error());
            }
        });
}

}  // namespace orvane
