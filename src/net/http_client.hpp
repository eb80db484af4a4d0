#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvane::net {

struct HttpLimits {
    std::chrono::milliseconds connect{5000};
    // Longest stretch without data from the server once connected. Enforced as a low-speed
    // limit (less than one byte per second), so it has whole-second resolution.
    std::chrono::seconds read{30};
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

    // `cancel`, when given, aborts any request within about a second of turning true.
    explicit HttpClient(HttpLimits limits, const std::atomic<bool>* cancel = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Fails with the client's description of the failure when no answer arrived.
    Result<HttpOutcome> send(const HttpRequest& request, const HeadHandler& on_head,
                             const BodyHandler& on_body);

    struct Response {
        HttpHead head;
        std::string body;
    };
    // The whole answer; fails unless the body arrived completely.
    Result<Response> fetch(const HttpRequest& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::net
