#include "support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace orvane::test {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

uint16_t local_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("getsockname failed");
    }
    return ntohs(address.sin_port);
}

}  // namespace

bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so 0.9 ms left counts as 0 and ends the wait. This also keeps
        // a negative timeout from reaching poll, which would wait for ever.
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        // A timeout or an interrupting signal goes round again, and the time left is worked out
        // afresh.
        if (ready < 0 && errno != EINTR) {
            return true;  // let the read report it
        }
    }
}

UniqueFd connect_loopback(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return fd;
    }
    const auto address = loopback_address(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return UniqueFd();
    }
    return fd;
}

bool send_text(int fd, std::string_view text) {
    while (!text.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the test process; with it, send fails and the result is false.
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // send may take only part of the text, so the loop goes on with what is left.
        text.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

ReadResult read_until_close(int fd, std::chrono::milliseconds patience, size_t limit) {
    ReadResult result;
    const auto deadline = Clock::now() + patience;
    char buffer[65536];
    while (result.bytes.size() < limit) {
        if (!wait_readable(fd, deadline)) {
            return result;
        }
        // Never asks for more than the limit allows, so later bytes stay in the socket for the
        // next read. With a limit of 100000, a first full read of 65536 leaves at most 34464 for
        // the second.
        const size_t want = std::min(sizeof buffer, limit - result.bytes.size());
        const ssize_t got = ::recv(fd, buffer, want, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            result.closed = true;
            return result;
        }
        result.bytes.append(buffer, static_cast<size_t>(got));
    }
    // Reaching the limit leaves `closed` false even if the peer has already closed, because no
    // recv has seen the end yet.
    return result;
}

std::string read_bytes(int fd, size_t count, std::chrono::milliseconds patience) {
    return read_until_close(fd, patience, count).bytes;
}

// One recv can bring the start of the body along with the head, so the caller must take
// `body_start` before reading on from the socket. For "HTTP/1.1 200 OK", an empty line and "ab",
// `end` is 15, `text` has 19 bytes and `body_start` is "ab". When the peer closes or time runs out
// first, the partial head is dropped.
std::optional<ResponseHead> read_response_head(int fd, std::chrono::milliseconds patience) {
    std::string data;
    const auto deadline = Clock::now() + patience;
    char buffer[4096];
    for (;;) {
        const size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            ResponseHead head;
            head.text = data.substr(0, end + 4);
            head.status_line = data.substr(0, data.find("\r\n"));
            head.body_start = data.substr(end + 4);
            return head;
        }
        if (!wait_readable(fd, deadline)) {
            return std::nullopt;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
}

// Starts at the first CR LF, which skips the status line. The search does not stop at the empty
// line, so pass the head alone, as in `ResponseHead::text`.
std::optional<std::string> header_value(std::string_view head, std::string_view name) {
    size_t start = head.find("\r\n");
    while (start != std::string_view::npos && start + 2 < head.size()) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        // Comparing the colon's position with the name's length rules out most lines cheaply:
        // "Content-Length: 5" has its colon at 14, the length of that name. A line without a colon
        // gives npos and does not match.
        if (colon == name.size()) {
            bool same = true;
            for (size_t i = 0; i < colon; ++i) {
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                std::string_view value = line.substr(colon + 1);
                while (value.starts_with(' ')) {
                    value.remove_prefix(1);
                }
                return std::string(value);
            }
        }
        // On a last line without CR LF this is npos, which ends the loop.
        start = end;
    }
    return std::nullopt;
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Port 0 lets the kernel pick a free port; local_port reads the number back after the bind.
    const auto address = loopback_address(0);
    if (!fd_.valid() ||
        ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot reserve a loopback port");
    }
    port_ = local_port(fd_.get());
}

BusyPort::BusyPort(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto address = loopback_address(port);
    // Must be set before the bind. It lets the bind succeed while old connections on the port are
    // in TIME_WAIT; on Linux it still fails when another socket is listening there.
    const int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_.get(), 1) != 0) {
        // An invalid descriptor is how `ours()` reports that the port could not be taken.
        fd_.reset();
    }
}

UnansweredPort::UnansweredPort() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto address = loopback_address(0);
    if (!listener_.valid() ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 0) != 0) {
        throw std::runtime_error("cannot open a loopback listener");
    }
    port_ = local_port(listener_.get());
    // A backlog of 0 still queues one connection; once the queue is full, further handshakes
    // are dropped and connecting clients wait. Non-blocking connects fill it.
    for (auto& filler : filler_) {
        // Non-blocking, because a connect whose handshake is dropped would otherwise hang this
        // constructor. The fillers are members so that they keep their places in the queue while
        // the object lives.
        filler.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const auto target = loopback_address(port_);
        (void)::connect(filler.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
}

}  // namespace orvane::test
