#include "net/stream_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

#include "core/dev_log.hpp"
#include "net/relay_request.hpp"

namespace orvane::net {

// Held through shared_ptr by the proxy and its threads, so a detached handler can use it for as
// long as it runs. The config is const and therefore read without the lock.
struct StreamProxy::Shared {
    explicit Shared(StreamProxyConfig c) : config(std::move(c)) {}

    const StreamProxyConfig config;
    // The only thing connections share: which stream is the newest.
    std::atomic<uint64_t> generation{0};

    // Bookkeeping for stop() alone; the running relay never consults it.
    std::atomic<bool> stopping{false};
    // Guards `active` and `connections`.
    mutable std::mutex mutex;
    std::condition_variable idle;
    // Handlers entered but not finished. It drops after the descriptor has left `connections` and
    // been closed, so zero means that no handler still owns a socket.
    size_t active = 0;
    std::set<int> connections;
};

namespace {

using Shared = StreamProxy::Shared;

constexpr size_t kRequestReadSize = 8192;
// Binding to port 0 lets the kernel pick a free port.
constexpr uint16_t kEphemeralPort = 0;
// After the station's opening burst its stream trickles in one audio frame at a time, and each
// piece woke the relay, then the web view's network and web processes. Taken 4 KiB at a time
// (a quarter second at 128 kbit/s, well within one copy buffer) they wake a tenth as often;
// the burst itself passes at once, so Play is not slower.
constexpr HttpRequest::Batching kUpstreamBatching{64 * 1024, 4 * 1024};

// Everything after the status line in the answers to OPTIONS and HEAD, including the blank line
// that ends the head.
constexpr std::string_view kPreflightHeaders =
    "Content-Type: audio/mpeg\r\n"
    "Cache-Control: no-cache, no-store\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, HEAD, OPTIONS\r\n"
    "Access-Control-Allow-Headers: *\r\n"
    "Connection: close\r\n"
    "\r\n";

// 0 when every byte went out, else the errno of the failed write.
int send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // makes a write to a closed connection fail with EPIPE; otherwise SIGPIPE would by default
        // end the whole process.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return 0;
}

// Splits the time into whole seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. A zero
// timeout means that the socket waits without limit.
void set_socket_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

Result<UniqueFd> bind_loopback(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return make_error(system_error_text(errno));
    }
    // Lets a restarted program bind the port again while old connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        return make_error(system_error_text(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 128) != 0) {
        return make_error(system_error_text(errno));
    }
    return fd;
}

// Asks the kernel which port the socket really has, the only way to learn it after binding to port
// 0.
Result<uint16_t> bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return make_error(system_error_text(errno));
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return make_error(system_error_text(EAFNOSUPPORT));
}

// A connection in stop()'s bookkeeping, entered by the accept loop before its handler starts
// (so that stop() never misses one) and left by the handler as it ends.
class ConnectionRecord {
  public:
    ConnectionRecord(Shared& shared, int fd) : shared_(shared), fd_(fd) {}
    static void enter(Shared& shared, int fd) {
        std::lock_guard lock(shared.mutex);
        ++shared.active;
        shared.connections.insert(fd);
    }
    // Must happen before the descriptor closes, so stop() never touches a reused number.
    void forget_descriptor() {
        std::lock_guard lock(shared_.mutex);
        shared_.connections.erase(fd_);
    }
    // Comes last in a handler: once the count reaches zero, stop() may return.
    void finish() {
        std::lock_guard lock(shared_.mutex);
        --shared_.active;
        shared_.idle.notify_all();
    }

  private:
    Shared& shared_;
    int fd_;
};

// Tries the candidates in order and relays the first that answers with a 2xx status. Once one has
// won there is no falling back to another, since the client may already hold a response head. The
// stopping flag doubles as the HTTP client's cancel flag, so stop() also ends a relay that is
// waiting on its upstream.
void relay_stream(Shared& shared, int fd, const std::string& mount) {
    auto made = HttpClient::create(shared.config.upstream_limits, &shared.stopping);
    if (!made) {
        dev_log("stream proxy: " + made.error());
        return;
    }
    HttpClient& client = made.value();
    // "Icy-MetaData: 0" asks the server not to mix title blocks into the audio, which would
    // otherwise be relayed as sound.
    const std::vector<HttpHeader> headers{
        {"Icy-MetaData", "0"}, {"Connection", "close"}, {"User-Agent", "ORVANE-Desktop/1.0"}};
    std::string last_failure = "no upstream";

    for (const std::string& url : upstream_candidates(shared.config.station, mount)) {
        long status = 0;
        bool won = false;
        uint64_t generation = 0;
        const auto on_head = [&](const HttpHead& head) {
            status = head.status;
            if (status < 200 || status > 299) {
                return false;
            }
            // Set before the head is written, so a client that has gone away ends the relay
            // instead of sending it on to the next upstream.
            won = true;
            const std::string response_head =
                "HTTP/1.1 200 OK\r\n"
                "Content-Type: " +
                head.content_type.value_or("audio/mpeg") +
                "\r\n"
                "Cache-Control: no-cache, no-store\r\n"
                "Access-Control-Allow-Origin: *\r\n"
                "Connection: close\r\n"
                "Accept-Ranges: none\r\n"
                "\r\n";
            if (const int error = send_all(fd, response_head); error != 0) {
                dev_log("stream proxy: " + system_error_text(error));
                return false;
            }
            // fetch_add returns the old value, so with the counter at 4 this stream becomes 5. The
            // next stream makes it 6, and on_body here then sees a mismatch and stops. The number
            // is taken only after the client has its head, so an upstream that fails to answer
            // never cuts off the stream now playing.
            generation = shared.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
            return true;
        };
        // The check after each write is the check before the next upstream read: an older
        // stream finishes the chunk in hand and ends.
        const auto on_body = [&](std::string_view chunk) {
            return send_all(fd, chunk) == 0 &&
                   shared.generation.load(std::memory_order_acquire) == generation;
        };

        // No deadline is set, because a live stream has no natural end; only the connect and read
        // limits apply.
        HttpRequest request;
        request.url = url;
        request.headers = headers;
        request.batching = kUpstreamBatching;
        auto outcome = client.send(request, on_head, on_body);
        // A failure here means that no answer arrived. A body that breaks off later still counts
        // as an outcome and returns through `won` below.
        if (!outcome) {
            last_failure = url + ": " + outcome.error();
            continue;
        }
        if (won) {
            return;
        }
        last_failure = url + " -> HTTP " + std::to_string(status);
    }

    // Reached only when no candidate won, so nothing has been sent to the client yet and a
    // complete error response can still go out. It names only the last failure.
    const std::string body = "upstream unavailable: " + last_failure;
    const std::string answer =
        "HTTP/1.1 502 Bad Gateway\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) +
        "\r\n"
        "Connection: close\r\n"
        "\r\n" +
        body;
    (void)send_all(fd, answer);
    dev_log("stream proxy: " + last_failure);
}

// Takes a single read of at most 8192 bytes as the whole request. Zero bytes mean that the client
// closed without asking for anything; an expired receive timeout arrives as an error and is
// logged.
void handle_request(Shared& shared, int fd) {
    char buffer[kRequestReadSize];
    ssize_t received = 0;
    do {
        received = ::recv(fd, buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received == 0) {
        return;
    }
    if (received < 0) {
        dev_log("stream proxy: " + system_error_text(errno));
        return;
    }

    const RelayRequest request =
        parse_relay_request(std::string_view(buffer, static_cast<size_t>(received)));
    if (request.kind == RelayRequest::Kind::Preflight) {
        (void)send_all(fd, std::string("HTTP/1.1 204 No Content\r\n").append(kPreflightHeaders));
        return;
    }
    if (request.kind == RelayRequest::Kind::Head) {
        (void)send_all(fd, std::string("HTTP/1.1 200 OK\r\n").append(kPreflightHeaders));
        return;
    }
    const auto mount = mount_from_path(request.path);
    // A path such as "/" names no mount, and the connection is then closed without an answer.
    if (!mount) {
        dev_log("stream proxy: bad path: " + log_excerpt(request.path));
        return;
    }
    relay_stream(shared, fd, *mount);
}

// Owns `raw_fd` from here on. The shared_ptr is taken by value, so the state outlives this
// detached thread.
void handle_connection(std::shared_ptr<Shared> shared, int raw_fd) {
    // Otherwise it carries the accept thread's name and tools cannot tell the two apart.
    (void)pthread_setname_np(pthread_self(), "orvane-relay-io");
    ConnectionRecord record(*shared, raw_fd);
    {
        // The inner block fixes the order of the ending: the descriptor is forgotten, then closed
        // as `fd` leaves scope, and only then is the connection finished.
        UniqueFd fd(raw_fd);
        // An exception leaving a thread function would terminate the program, so both handlers end
        // in the cleanup below.
        try {
            handle_request(*shared, fd.get());
        } catch (const std::exception& e) {
            dev_log(std::string("stream proxy: ") + e.what());
        } catch (...) {
            dev_log("stream proxy: unexpected failure");
        }
        record.forget_descriptor();
    }
    record.finish();
}

bool out_of_resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

void accept_loop(std::shared_ptr<Shared> shared, int listener) {
    // On a non-blocking listener accept would fail at once when nobody is waiting, and the loop
    // would spin.
    if (const int flags = ::fcntl(listener, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) != 0) {
        (void)::fcntl(listener, F_SETFL, flags & ~O_NONBLOCK);
    }
    for (;;) {
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        // Checked before the error, because stop() wakes accept by shutting the listener down. A
        // connection that slips in at that moment is closed unanswered.
        if (shared->stopping.load(std::memory_order_acquire)) {
            if (accepted >= 0) {
                ::close(accepted);
            }
            return;
        }
        if (accepted < 0) {
            if (error == EINTR) {
                continue;
            }
            dev_log("stream proxy accept: " + system_error_text(error));
            // Out of descriptors the error repeats at once; a short pause keeps this loop
            // from spinning and flooding the log until connections end.
            if (out_of_resources(error)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        UniqueFd connection(accepted);
        set_socket_timeout(accepted, SO_RCVTIMEO, shared->config.client_receive_timeout);
        set_socket_timeout(accepted, SO_SNDTIMEO, shared->config.client_send_timeout);
        ConnectionRecord::enter(*shared, accepted);
        try {
            // The handler takes over the descriptor, and release() then gives up ownership here
            // without closing it. If the thread cannot start, release() is not reached and
            // `connection` still owns the socket.
            std::thread(handle_connection, shared, accepted).detach();
            (void)connection.release();
        } catch (const std::system_error& e) {
            // No handler will run, so its cleanup is done here in the same order: forget, close,
            // finish.
            ConnectionRecord record(*shared, accepted);
            record.forget_descriptor();
            connection.reset();
            record.finish();
            dev_log("stream proxy: " + system_error_text(e.code().value()));
        }
    }
}

void warm_up(std::shared_ptr<Shared> shared) {
    // Warm-up is only a head start; failing it changes nothing.
    try {
        // The cancel flag keeps stop(), which joins this thread, from waiting out the full limits.
        auto client = HttpClient::create(shared->config.warmup_limits, &shared->stopping);
        if (!client) {
            return;
        }
        HttpRequest request;
        request.url = shared->config.station.origin + "/live/" + shared->config.warmup_mount;
        request.headers = {{"Icy-MetaData", "0"}, {"User-Agent", "ORVANE-Desktop/warmup"}};
        (void)client.value().send(
            request, [](const HttpHead&) { return false; }, [](std::string_view) { return false; });
    } catch (...) {
    }
}

}  // namespace

// The order is the order of trial, with this machine's own server last. The mount goes into the
// URLs unescaped, which suits the letters, digits, "-" and "_" that mount_from_path lets through.
std::vector<std::string> upstream_candidates(const StationEndpoints& station,
                                             std::string_view mount) {
    const std::string m(mount);
    return {
        station.origin + "/live/" + m,
        station.origin + "/stream.php?mount=" + m,
        station.streaming_server + "/" + m,
        "http://127.0.0.1:" + std::to_string(station.loopback_stream_port) + "/" + m,
    };
}

StreamProxy::StreamProxy(StreamProxyConfig config)
    : shared_(std::make_shared<Shared>(std::move(config))) {}

// Destroying a std::thread that is still joinable terminates the program, so the threads must be
// joined first.
StreamProxy::~StreamProxy() {
    stop();
}

// Tries the fixed ports in order, then any free port. An object starts at most once: `stopping` is
// never cleared, so start() after stop() is refused too.
Result<uint16_t> StreamProxy::start() {
    if (listener_.valid() || shared_->stopping.load()) {
        return make_error("stream proxy already started");
    }
    // Ends up as the error of the last fixed port tried, or stays as it is when the list is empty.
    std::string kept_failure = "bind failed";
    UniqueFd listener;
    for (const uint16_t candidate : shared_->config.fixed_ports) {
        auto bound = bind_loopback(candidate);
        if (bound) {
            listener = std::move(bound).value();
            break;
        }
        kept_failure = bound.error();
    }
    if (!listener.valid()) {
        auto bound = bind_loopback(kEphemeralPort);
        if (!bound) {
            return make_error("stream proxy bind failed (" + kept_failure +
                              "; ephemeral: " + bound.error() + ")");
        }
        listener = std::move(bound).value();
    }
    const auto port = bound_port(listener.get());
    if (!port) {
        return make_error(port.error());
    }
    port_.store(port.value());
    try {
        // The thread only borrows the descriptor; ownership goes to `listener_`, which stop()
        // resets after joining the thread.
        accept_thread_ = std::thread(accept_loop, shared_, listener.get());
        // Named before start() returns; Linux keeps 15 characters of "orvane-stream-proxy".
        (void)::pthread_setname_np(accept_thread_.native_handle(), "orvane-stream-p");
    } catch (const std::system_error& e) {
        // Nothing listens, so nobody may be told this address.
        port_.store(0);
        return make_error(system_error_text(e.code().value()));
    }
    // Set only once the accept thread runs, since a valid `listener_` is what tells start() and
    // stop() that the relay is up.
    listener_ = std::move(listener);
    dev_log("stream proxy on http://127.0.0.1:" + std::to_string(port.value()));
    if (!shared_->config.warmup_mount.empty()) {
        try {
            warmup_thread_ = std::thread(warm_up, shared_);
        } catch (const std::system_error&) {
            // Warm-up is optional.
        }
    }
    return port.value();
}

uint16_t StreamProxy::port() const {
    return port_.load();
}

std::string StreamProxy::base_url() const {
    // Loaded once, so the zero check and the text use the same value even if stop() clears the
    // port in between.
    const uint16_t port = port_.load();
    return port == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port);
}

// Does nothing before a successful start() or on a repeated call. The accept thread is joined
// before the connections are walked, so no new one can be entered after that.
void StreamProxy::stop() {
    if (!listener_.valid()) {
        return;
    }
    shared_->stopping.store(true, std::memory_order_release);
    port_.store(0);
    // Wakes the blocked accept; the descriptor stays ours until the thread is gone.
    (void)::shutdown(listener_.get(), SHUT_RDWR);
    if (accept_thread_.joinable()) {
        accept_thread_.join();
    }
    listener_.reset();
    if (warmup_thread_.joinable()) {
        warmup_thread_.join();
    }
    // Shutting a socket down wakes a handler blocked in recv or send, but closing it is left to
    // the handler. The lock keeps descriptors from being forgotten and closed during the loop.
    std::unique_lock lock(shared_->mutex);
    for (const int fd : shared_->connections) {
        (void)::shutdown(fd, SHUT_RDWR);
    }
    // Waiting releases the mutex, which the handlers need in order to leave the bookkeeping.
    shared_->idle.wait(lock, [&] { return shared_->active == 0; });
}

size_t StreamProxy::active_connections() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->active;
}

}  // namespace orvane::net
