#include "net/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace orvane::net {

namespace {

using Clock = std::chrono::steady_clock;

// How often a transfer that is waiting looks at its cancel flag.
constexpr std::chrono::milliseconds kCancelCheck{250};

bool global_init_once() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// A value we pass on into our own answers must not be able to break a header line.
bool plain_header_text(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

// State of one transfer, seen by the C callbacks. No exception may cross them.
struct Transfer {
    CURL* handle = nullptr;
    const HttpClient::HeadHandler* on_head = nullptr;
    const HttpClient::BodyHandler* on_body = nullptr;
    // Connected (or redirected onto a new connection) and waiting for bytes since `last_byte`.
    bool connected = false;
    Clock::time_point last_byte;
    // The answer being received: reset by each status line (redirects, interim answers).
    bool location_seen = false;
    bool content_type_seen = false;
    std::optional<std::string> content_type;
    bool head_done = false;
    HttpHead head;
    bool stopped = false;
    // The connection's socket, once made, and the body's batching.
    curl_socket_t socket = CURL_SOCKET_BAD;
    HttpRequest::Batching batching;
    size_t body_bytes = 0;
    bool batched = false;
    bool plain_http_to_loopback_only = false;
    std::string refused_address;  // a plain-HTTP connection that the request's rule refused
    // What the kernel has received on the connection so far, as last seen.
    curl_socket_t counted_socket = CURL_SOCKET_BAD;
    std::uint64_t received = 0;
};

// Every byte that arrives moves the read clock, header bytes too: the client library passes the
// head on only a whole line at a time, so its callbacks alone would take a slow head for silence.
void note_arrivals(Transfer& t) {
    // The socket of the connection this request opened; else the one it reuses, which the
    // library names only once an earlier request on it has ended.
    curl_socket_t socket = t.socket;
    if (socket == CURL_SOCKET_BAD &&
        (curl_easy_getinfo(t.handle, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
         socket == CURL_SOCKET_BAD)) {
        return;
    }
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
        return;
    }
    // A new connection starts its own count; its opening already set the clock.
    if (socket == t.counted_socket && info.tcpi_bytes_received != t.received) {
        t.last_byte = Clock::now();
    }
    t.counted_socket = socket;
    t.received = info.tcpi_bytes_received;
}

// The kernel holds back a socket's readiness until this many bytes wait; the bytes themselves
// stay in its buffer, and a closing server still wakes the reader.
void start_batching(Transfer& t) {
    t.batched = true;
    if (t.socket == CURL_SOCKET_BAD) {
        return;
    }
    const int low_water = t.batching.bytes;
    (void)::setsockopt(t.socket, SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water);
}

// Bytes held back by the low-water mark are no stall: a sender slower than one batch per read
// limit is read piece by piece from then on. False when nothing was held back.
bool stop_batching_if_held(Transfer& t) {
    int waiting = 0;
    if (!t.batched || t.batching.bytes == 0 || t.socket == CURL_SOCKET_BAD ||
        ::ioctl(t.socket, FIONREAD, &waiting) != 0 || waiting <= 0) {
        return false;
    }
    const int one = 1;
    t.batching.bytes = 0;
    return ::setsockopt(t.socket, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one) == 0;
}

size_t header_callback(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.last_byte = Clock::now();
    if (t.head_done) {
        return length;  // trailers
    }
    const std::string_view raw(data, length);
    if (raw.starts_with("HTTP/")) {
        t.location_seen = false;
        t.content_type_seen = false;
        t.content_type.reset();
        return length;
    }
    const std::string_view line = trim_blanks(raw);
    if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code / 100 == 1) {
            return length;  // interim answer; the real one follows
        }
        if (code / 100 == 3 && t.location_seen) {
            return length;  // the client follows it (or fails on too many redirects)
        }
        t.head_done = true;
        t.head.status = code;
        t.head.content_type = t.content_type;
        try {
            if (*t.on_head && !(*t.on_head)(t.head)) {
                t.stopped = true;
                return 0;
            }
        } catch (...) {
            t.stopped = true;
            return 0;
        }
        return length;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    const std::string_view name = line.substr(0, colon);
    if (iequals(name, "location")) {
        t.location_seen = true;
    } else if (iequals(name, "content-type") && !t.content_type_seen) {
        t.content_type_seen = true;
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (plain_header_text(value)) {
            t.content_type = std::string(value);
        }
    }
    return length;
}

size_t body_callback(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    t.last_byte = Clock::now();
    if (!t.head_done) {
        t.stopped = true;  // a body without a head: nothing we can judge
        return CURL_WRITEFUNC_ERROR;
    }
    t.body_bytes += length;
    if (!t.batched && t.batching.bytes > 0 && t.body_bytes >= t.batching.after) {
        start_batching(t);
    }
    try {
        if (*t.on_body && !(*t.on_body)(std::string_view(data, length))) {
            t.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t.stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Called once a connection is up, before the request goes out: the read clock starts here.
int prereq_callback(void* user, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(user);
    t.connected = true;
    t.last_byte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

bool loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    } else if (address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                    sizeof text);
    }
    return text;
}

// Sees every address before it is connected, redirects' included: the place to keep a request
// on HTTPS. The URL being fetched at that moment is the one the connection is for.
curl_socket_t opensocket_callback(void* user, curlsocktype, curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.plain_http_to_loopback_only) {
        const char* url = nullptr;
        curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &url);
        const bool https = url != nullptr && std::string_view(url).starts_with("https://");
        if (!https && !loopback(&address->addr)) {
            t.refused_address = address_text(&address->addr);
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int sockopt_callback(void* user, curl_socket_t fd, curlsocktype) {
    static_cast<Transfer*>(user)->socket = fd;
    return CURL_SOCKOPT_OK;
}

long millis(std::chrono::milliseconds d) {
    return static_cast<long>(d.count());
}

}  // namespace

struct HttpClient::Impl {
    CurlEasy handle;
    CurlMulti multi;
    HttpLimits limits;
    const std::atomic<bool>* cancel = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};

    std::string perform(Transfer& transfer, std::optional<Clock::time_point> deadline);
};

// Runs one transfer to its end. The per-read limit is the time since the last byte arrived,
// checked between waits that never exceed what is left of it; curl's own low-speed rule is an
// average over whole seconds and notices a stall late. Empty text means the transfer completed.
std::string HttpClient::Impl::perform(Transfer& transfer,
                                      std::optional<Clock::time_point> deadline) {
    CURL* h = handle.get();
    CURLM* m = multi.get();
    if (curl_multi_add_handle(m, h) != CURLM_OK) {
        return "out of memory";
    }
    const auto read_limit = limits.read;
    std::string failure;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(m, &running);
        if (mc != CURLM_OK) {
            failure = curl_multi_strerror(mc);
            break;
        }
        int queued = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
                done = true;
                if (msg->data.result != CURLE_OK) {
                    failure = error_buffer[0] != '\0'
                                  ? std::string(error_buffer)
                                  : std::string(curl_easy_strerror(msg->data.result));
                }
            }
        }
        if (done || running == 0) {
            break;
        }
        const auto now = Clock::now();
        if (cancel != nullptr && cancel->load(std::memory_order_acquire)) {
            failure = "cancelled";
            break;
        }
        if (deadline && now >= *deadline) {
            failure = "no complete answer in the time allowed";
            break;
        }
        auto wait = kCancelCheck;
        if (transfer.connected) {
            note_arrivals(transfer);
            const auto quiet = Clock::now() - transfer.last_byte;
            if (quiet >= read_limit && stop_batching_if_held(transfer)) {
                continue;
            }
            if (quiet >= read_limit) {
                failure = "no data for " + std::to_string(read_limit.count()) + " ms";
                break;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(read_limit - quiet));
        }
        if (deadline) {
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
        }
        curl_multi_poll(m, nullptr, 0, static_cast<int>(std::max<long>(1, millis(wait))), nullptr);
    }
    curl_multi_remove_handle(m, h);
    return failure;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}

Result<HttpClient> HttpClient::create(HttpLimits limits, const std::atomic<bool>* cancel) {
    if (!global_init_once()) {
        return make_error("the HTTP library cannot start");
    }
    HttpClient client;
    Impl& impl = *client.impl_;
    impl.handle.reset(curl_easy_init());
    impl.multi.reset(curl_multi_init());
    if (!impl.handle || !impl.multi) {
        return make_error("out of memory");
    }
    impl.limits = limits;
    impl.cancel = cancel;
    CURL* h = impl.handle.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(limits.connect));
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 16384L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl.error_buffer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &header_callback);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &body_callback);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &prereq_callback);
    return client;
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpOutcome> HttpClient::send(const HttpRequest& request, const HeadHandler& on_head,
                                     const BodyHandler& on_body) {
    CURL* h = impl_->handle.get();
    Transfer transfer;
    transfer.handle = h;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;
    transfer.batching = request.batching;

    CurlSlist headers;
    for (const auto& header : request.headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            return make_error("out of memory");
        }
        (void)headers.release();
        headers.reset(grown);
    }

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &sockopt_callback);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &transfer);
    transfer.plain_http_to_loopback_only = request.plain_http_to_loopback_only;
    curl_opensocket_callback open_socket = nullptr;
    void* open_socket_data = nullptr;
    if (request.plain_http_to_loopback_only) {
        open_socket = &opensocket_callback;
        open_socket_data = &transfer;
    }
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, open_socket_data);
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    } else if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    impl_->error_buffer[0] = '\0';

    std::string description = impl_->perform(transfer, request.deadline);
    if (!description.empty() && !transfer.refused_address.empty()) {
        description = "plain HTTP to " + transfer.refused_address +
                      " refused: only HTTPS may leave this computer";
    }

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    if (!transfer.head_done) {
        return make_error(description.empty() ? std::string("no answer") : description);
    }
    HttpOutcome outcome;
    outcome.head = transfer.head;
    outcome.stopped = transfer.stopped;
    if (!description.empty() && !transfer.stopped) {
        outcome.body_error = description;
    }
    return outcome;
}

Result<HttpClient::Response> HttpClient::fetch(const HttpRequest& request, std::size_t max_body) {
    std::string body;
    bool too_large = false;
    auto outcome = send(
        request, [](const HttpHead&) { return true; },
        [&](std::string_view chunk) {
            if (chunk.size() > max_body - body.size()) {
                too_large = true;
                return false;
            }
            body.append(chunk);
            return true;
        });
    if (!outcome) {
        return make_error(outcome.error());
    }
    if (too_large) {
        return make_error("answer larger than " + std::to_string(max_body) + " bytes");
    }
    if (!outcome.value().body_error.empty()) {
        return make_error(outcome.value().body_error);
    }
    // The body handler gave up (it could not store a chunk): what was read is not the answer.
    if (outcome.value().stopped) {
        return make_error("the answer could not be read to its end");
    }
    return Response{outcome.value().head, std::move(body)};
}

}  // namespace orvane::net
