/*
 * Runs the demo station as a Node child process and steers it over HTTP. Launching forks the child
 * and reads one line of JSON from its stdout, which gives the addresses and ports; the other calls
 * then go through control() to paths under /__demo on that origin. The object owns the child and
 * ends it when destroyed. Failures come back as error results, with the station's own words where
 * it gave some.
 */
#include "support/demo_station.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "core/unique_fd.hpp"
#include "net/http_client.hpp"
#include "support/eventually.hpp"
#include "support/loopback_socket.hpp"

namespace orvane::test {

namespace {

using Clock = std::chrono::steady_clock;

// The first line the child writes, or an error once `patience` has passed.
Result<std::string> read_first_line(int fd, std::chrono::milliseconds patience) {
    std::string line;
    // Fixed once, so the limit covers the whole line and not each byte.
    const auto deadline = Clock::now() + patience;
    char c = 0;
    for (;;) {
        if (!wait_readable(fd, deadline))
            return make_error("demo station did not report its ports in time");
        // One byte at a time, so nothing after the newline is taken from the pipe.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file: no process holds the write end any more. A line begun but not
        // finished is discarded.
        if (got <= 0) {
            return make_error("demo station exited before listening");
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Asks politely, polls for up to 5 seconds, then kills. Both ways end in a successful waitpid, so
// no zombie is left behind.
void end_child(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (eventually([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                   std::chrono::seconds(5)))
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

Result<std::unique_ptr<DemoStation>> DemoStation::launch(Options options) {
    const std::string script = std::string(ORVANE_SOURCE_DIR) + "/tools/demo-station/server.js";
    // Checked up front, because otherwise Node would fail in the child and the caller would only
    // learn that it exited.
    if (::access(script.c_str(), R_OK) != 0) {
        return make_error("no demo station at " + script);
    }
    std::vector<std::string> args{ORVANE_NODE, script};
    if (options.unpaced) {
        args.emplace_back("--unpaced");
    }
    if (options.track_seconds) {
        args.emplace_back("--track-seconds");
        args.push_back(std::to_string(*options.track_seconds));
    }
    // Points into the strings of args, which must not change until exec. Built before the fork,
    // since allocating memory in the child is not async-signal-safe.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the station. The copy that dup2 puts on stdout
    // does not inherit the flag, so it survives exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return make_error("pipe2 failed");
    }
    UniqueFd out_read(pipe_fds[0]);
    UniqueFd out_write(pipe_fds[1]);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return make_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. The station must not outlive a
        // test process that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // While the parent held this end open, the child's exit would not show as end of file.
    out_write.reset();
    // Made before the first read, so each early return below destroys it and thereby ends the
    // child.
    std::unique_ptr<DemoStation> station(new DemoStation());
    station->pid_ = pid;

    auto line = read_first_line(out_read.get(), std::chrono::seconds(30));
    if (!line) {
        return make_error(line.error());
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object and is
    // reported with the line itself.
    const auto info = nlohmann::json::parse(line.value(), nullptr, false);
    if (!info.is_object() || !info.contains("origin") || !info.contains("stream")) {
        return make_error("demo station said: " + line.value());
    }
    station->origin_ = info["origin"].get<std::string>();
    station->stream_ = info["stream"].get<std::string>();
    station->origin_port_ = info["originPort"].get<uint16_t>();
    station->stream_port_ = info["streamPort"].get<uint16_t>();
    // Kept open until the child ends: closing it would break the child's later writes.
    station->stdout_ = std::move(out_read);
    return station;
}

DemoStation::~DemoStation() {
    // kill() with zero or a negative pid would signal whole process groups.
    if (pid_ > 0) {
        end_child(pid_);
    }
}

Result<std::string> DemoStation::control(const std::string& method, const std::string& path,
                                         const std::optional<std::string>& body) const {
    auto made = net::HttpClient::create(
        net::HttpLimits{std::chrono::milliseconds(5000), std::chrono::seconds(10)});
    if (!made) {
        return make_error(made.error());
    }
    net::HttpClient& client = made.value();
    net::HttpRequest request;
    request.method = method;
    request.url = origin_ + path;
    request.body = body;
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
    }
    auto response = client.fetch(request);
    if (!response) {
        return make_error(response.error());
    }
    // Integer division accepts 200 to 299: 204 / 100 is 2, while 404 / 100 is 4.
    if (response.value().head.status / 100 != 2) {
        return make_error(method + " " + path + " -> HTTP " +
                          std::to_string(response.value().head.status) + ": " +
                          response.value().body);
    }
    return std::move(response.value().body);
}

Result<nlohmann::json> DemoStation::request_log() const {
    auto body = control("GET", "/__demo/log", std::nullopt);
    if (!body) {
        return make_error(body.error());
    }
    auto log = nlohmann::json::parse(body.value(), nullptr, false);
    if (!log.is_array()) {
        return make_error("request log is not an array: " + body.value());
    }
    return log;
}

Status DemoStation::clear_log() const {
    auto body = control("DELETE", "/__demo/log", std::nullopt);
    return body ? ok_status() : Status(make_error(body.error()));
}

Result<std::string> DemoStation::add_fault(const nlohmann::json& fault) const {
    auto body = control("POST", "/__demo/faults", fault.dump());
    if (!body) {
        return make_error(body.error());
    }
    const auto answer = nlohmann::json::parse(body.value(), nullptr, false);
    if (!answer.is_object() || !answer.contains("id")) {
        return make_error("fault not accepted: " + body.value());
    }
    // The id is returned as JSON text: the number 7 becomes 7, but a string keeps its quotes.
    return answer["id"].dump();
}

Status DemoStation::clear_faults() const {
    auto body = control("DELETE", "/__demo/faults", std::nullopt);
    return body ? ok_status() : Status(make_error(body.error()));
}

Status DemoStation::publish_update(const nlohmann::json& release) const {
    auto body = control("POST", "/__demo/update", release.dump());
    return body ? ok_status() : Status(make_error(body.error()));
}

}  // namespace orvane::test
