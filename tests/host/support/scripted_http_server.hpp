#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/unique_fd.hpp"

namespace orvane::test {

// A loopback HTTP server whose answers a test scripts: each request's head is read, recorded
// and answered with exactly the bytes the handler returns (then the connection closes), or
// never answered at all.
class ScriptedHttpServer {
  public:
    struct Request {
        std::string method;
        std::string target;                          // path and query
        std::map<std::string, std::string> headers;  // names lower-cased
    };
    struct Reply {
        bool stall = false;  // accept the request, then say nothing until the client leaves
        std::string bytes;
        // When set, the head and the first `body_burst` bytes of the body go at once, then the
        // rest `body_piece` bytes at a time with this gap.
        std::chrono::milliseconds body_byte_gap{0};
        size_t body_burst = 0;
        size_t body_piece = 1;
        // With a gap set: the head too goes `body_piece` bytes at a time, nothing at once.
        bool drip_head = false;
        // When set, the bytes go out and then nothing more, until the client leaves.
        bool stall_after = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    // A complete answer; `headers` as given (no Content-Type unless listed).
    static Reply answer(int status, std::string body,
                        std::vector<std::pair<std::string, std::string>> headers = {});
    static Reply json(int status, std::string body) {
        return answer(status, std::move(body), {{"Content-Type", "application/json"}});
    }
    static Reply stall() { return Reply{true, {}, {}}; }

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requests() const;
    // Bytes the kernel took from every answer so far: a client that stops reading early leaves
    // the rest unsent.
    size_t bytes_sent() const { return bytes_sent_; }

  private:
    void accept_loop();
    void serve(UniqueFd connection);

    Handler handler_;
    UniqueFd listener_;
    UniqueFd wake_read_;
    UniqueFd wake_write_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::atomic<size_t> bytes_sent_{0};
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace orvane::test
