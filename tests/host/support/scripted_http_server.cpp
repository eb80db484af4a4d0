/*
 * Serves one request per connection on a loopback port. An acceptor thread hands each connection
 * to a thread of its own, which reads the head, records it, calls the handler and sends the reply.
 * The handler can therefore run on several threads at once and must guard any state it shares. To
 * close, the destructor writes one byte to the wake pipe; nobody reads it, so the pipe stays
 * readable and wakes each thread that polls it.
 */
#include "support/scripted_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace orvane::test {

namespace {

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Waits for `fd` or the wake pipe; false when woken (the server is closing).
bool wait_for(int fd, int wake) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Waking wins when both are ready. A hang-up or error on `fd` counts as ready too, and the
        // caller's next call on it reports that.
        return ready > 0 && p[1].revents == 0;
    }
}

}  // namespace

ScriptedHttpServer::Reply ScriptedHttpServer::answer(
    int status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // The length comes from the real body and is added after the given headers, so a test that
    // needs a wrong or absent length must fill `Reply::bytes` itself.
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    bytes += body;
    return Reply{false, std::move(bytes), {}};
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    wake_read_.reset(pipe_fds[0]);
    wake_write_.reset(pipe_fds[1]);
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still has port 0 at the bind, so the kernel picks one, and getsockname writes it
    // back into `address`.
    if (!listener_.valid() ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listener and the pipe at once, and a throw further
    // up then leaves no thread to join.
    acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    (void)::write(wake_write_.get(), "x", 1);
    // The acceptor is joined first, so that no connection thread can be added after the list is
    // taken below.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        // Only the swap happens under the lock. Joining while holding it could deadlock, as a
        // connection thread needs the same mutex to record its request.
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) {
        connection.join();
    }
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedHttpServer::accept_loop() {
    while (wait_for(listener_.get(), wake_read_.get())) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // The descriptor crosses to the thread as a plain number and gets an owner again there.
        // Finished threads stay in the list until the destructor joins them.
        connections_.emplace_back([this, fd = connection.release()] { serve(UniqueFd(fd)); });
    }
}

void ScriptedHttpServer::serve(UniqueFd connection) {
    std::string data;
    char buffer[4096];
    // The head may come in several pieces. A client that leaves before its end is neither recorded
    // nor answered.
    while (data.find("\r\n\r\n") == std::string::npos) {
        if (!wait_for(connection.get(), wake_read_.get())) {
            return;
        }
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    Request request;
    const size_t line_end = data.find("\r\n");
    const std::string line = data.substr(0, line_end);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // position 4.
    const size_t first_space = line.find(' ');
    const size_t second_space = line.find(' ', first_space + 1);
    request.method = line.substr(0, first_space);
    request.target = line.substr(first_space + 1, second_space - first_space - 1);
    size_t start = line_end + 2;
    for (;;) {
        const size_t end = data.find("\r\n", start);
        // A line of no length is the empty line that ends the head.
        if (end == start || end == std::string::npos) {
            break;
        }
        const std::string header = data.substr(start, end - start);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string name = header.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            const size_t value_start = header.find_first_not_of(' ', colon + 1);
            // When a name is repeated, the last value wins.
            request.headers[name] =
                value_start == std::string::npos ? std::string() : header.substr(value_start);
        }
        start = end + 2;
    }
    {
        // Recorded before the handler runs, so a client that has its answer can count on finding
        // the request in requests(). The lock is released before the call, so the handler may call
        // requests() itself.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    // Say nothing more; leave when the client gives up or the server closes.
    const auto stall = [&] {
        // Whatever the client still sends is read and dropped, so that its close shows up as a
        // recv of 0.
        while (wait_for(connection.get(), wake_read_.get())) {
            if (::recv(connection.get(), buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    };
    if (reply.stall) {
        stall();
        return;
    }
    const auto send_all = [&](std::string_view rest) {
        while (!rest.empty()) {
            const ssize_t sent = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes_sent_ += static_cast<size_t>(sent);
            rest.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    };
    std::string_view rest = reply.bytes;
    if (reply.body_byte_gap.count() > 0) {
        const size_t head_end = rest.find("\r\n\r\n");
        const size_t head_size = head_end == std::string_view::npos ? rest.size() : head_end + 4;
        // With a 40-byte head, a 10-byte body, a burst of 4 and pieces of 3, 44 bytes go at once
        // and then 3 and 3, each after a gap. The minimum covers a body shorter than the burst.
        const size_t at_once =
            reply.drip_head ? 0 : std::min(rest.size(), head_size + reply.body_burst);
        if (!send_all(rest.substr(0, at_once))) {
            return;
        }
        rest.remove_prefix(at_once);
        // A piece of 0 would never shorten `rest`, and the loop would not end.
        const size_t piece = std::max<size_t>(1, reply.body_piece);
        while (!rest.empty()) {
            // Polling the wake pipe serves as the pause: 0 means the gap has passed, anything else
            // ends the reply early, so closing does not wait for a slow answer to finish.
            pollfd p{wake_read_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(reply.body_byte_gap.count())) != 0 ||
                !send_all(rest.substr(0, piece))) {
                return;
            }
            // The last piece may be shorter; substr cuts it to fit, but remove_prefix must not go
            // past the end.
            rest.remove_prefix(std::min(piece, rest.size()));
        }
    } else if (!send_all(rest)) {
        return;
    }
    if (reply.stall_after) {
        stall();
        return;
    }
    ::shutdown(connection.get(), SHUT_WR);
}

}  // namespace orvane::test
