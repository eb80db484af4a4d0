#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane::net {

struct HttpLimits {
    std::chrono::milliseconds connect{5000};
    // Longest wait for the next byte from the server once connected: the time since the last
    // byte arrived (head or body), not an average speed, so a slow but steady sender is never
    // cut off.
    std::chrono::milliseconds read{30000};
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;  // added to the client's own Host and Accept
    std::optional<std::string> body;
    // When set, the request fails once this moment passes, whatever is still arriving.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // For a long stream: once `after` body bytes have arrived, the connection wakes the client
    // only when at least `bytes` wait to be read or the server has closed, so a steady trickle
    // is taken in fewer, larger pieces. Nothing is held back in the client, and a sender slower
    // than one batch per read limit is read piece by piece instead of cut off. 0 bytes: every
    // arrival.
    struct Batching {
        std::size_t after = 0;
        int bytes = 0;
    } batching;
    // HTTPS only, except to this computer: every connection the request opens, for redirects
    // too, must be HTTPS unless its address is a loopback one; anything else is refused before
    // it is connected.
    bool plain_http_to_loopback_only = false;
};

// The head of the final answer, once redirects have been followed.
struct HttpHead {
    long status = 0;
    // Absent when the answer has none, or when its value is not plain printable text.
    std::optional<std::string> content_type;
};

// How a request ended after its answer's head arrived.
struct HttpOutcome {
    HttpHead head;
    bool stopped = false;    // a handler asked to stop
    std::string body_error;  // the client's description when the body failed, else empty
};

// One HTTP/1.1 client for one operation: its own connections (nothing shared with other
// clients), the environment's proxy settings ignored, TCP no-delay, up to 5 redirects.
// Any answer that arrives is handed over whatever its status; only requests that get no
// answer at all fail. Not thread-safe: one thread uses a client at a time.
class HttpClient {
  public:
    using HeadHandler = std::function<bool(const HttpHead&)>;   // false: stop before the body
    using BodyHandler = std::function<bool(std::string_view)>;  // false: stop reading

    // `cancel`, when given, aborts any request within a quarter of a second of turning true.
    // Fails only when the HTTP library cannot give a handle (out of memory).
    static Result<HttpClient> create(HttpLimits limits, const std::atomic<bool>* cancel = nullptr);
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Fails with the client's description of the failure when no answer arrived.
    Result<HttpOutcome> send(const HttpRequest& request, const HeadHandler& on_head,
                             const BodyHandler& on_body);

    struct Response {
        HttpHead head;
        std::string body;
    };
    // The whole answer; fails unless the body arrived completely and within `max_body` bytes.
    Result<Response> fetch(const HttpRequest& request,
                           std::size_t max_body = std::numeric_limits<std::size_t>::max());

  private:
    HttpClient();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::net
