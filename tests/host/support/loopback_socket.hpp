#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/unique_fd.hpp"

namespace orvane::test {

using namespace std::chrono_literals;

// A blocking TCP connection to 127.0.0.1:port; invalid when the connect failed.
UniqueFd connect_loopback(uint16_t port);

bool send_text(int fd, std::string_view text);

// Waits until the descriptor (a socket or a pipe) has something to read, or an error for the
// read to report; false when `deadline` passes first.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline);

struct ReadResult {
    std::string bytes;
    bool closed = false;  // the peer ended the connection (orderly or reset)
};

// Reads until the peer closes, `limit` bytes have come, or `patience` passes without the peer
// closing (then `closed` is false).
ReadResult read_until_close(int fd, std::chrono::milliseconds patience,
                            size_t limit = static_cast<size_t>(-1));

// Reads exactly `count` bytes, or fewer when the peer closes or `patience` runs out.
std::string read_bytes(int fd, size_t count, std::chrono::milliseconds patience);

struct ResponseHead {
    std::string status_line;
    std::string text;        // the whole head, CR LF included
    std::string body_start;  // bytes of the body that came with the head
};
// Reads up to the empty line that ends a response head.
std::optional<ResponseHead> read_response_head(int fd, std::chrono::milliseconds patience);

// The value of the first header line `name` (case-insensitive) in a response head.
std::optional<std::string> header_value(std::string_view head, std::string_view name);

// A loopback port that refuses connections for as long as this object lives: it is bound (so
// nobody else gets it) but never listens.
class RefusingPort {
  public:
    RefusingPort();
    uint16_t port() const { return port_; }

  private:
    UniqueFd fd_;
    uint16_t port_ = 0;
};

// Keeps a loopback port busy: listening on it when it can, otherwise someone else already does.
class BusyPort {
  public:
    explicit BusyPort(uint16_t port);
    bool ours() const { return fd_.valid(); }

  private:
    UniqueFd fd_;
};

// A port whose accept queue is full: new connections never complete, so connecting hangs
// until the client gives up.
class UnansweredPort {
  public:
    UnansweredPort();
    uint16_t port() const { return port_; }

  private:
    UniqueFd listener_;
    UniqueFd filler_[3];
    uint16_t port_ = 0;
};

}  // namespace orvane::test
