#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/unique_fd.hpp"

namespace orvane::test {

// The local demo station (tools/demo-station) as a child process: an origin and a streaming
// server on loopback ports chosen by the system, with a request log and fault controls.
class DemoStation {
  public:
    struct Options {
        bool unpaced = false;  // streams as fast as the reader takes them
        std::optional<int> track_seconds;
    };

    static Result<std::unique_ptr<DemoStation>> launch(Options options);
    static Result<std::unique_ptr<DemoStation>> launch() { return launch(Options{}); }
    ~DemoStation();
    DemoStation(const DemoStation&) = delete;
    DemoStation& operator=(const DemoStation&) = delete;

    const std::string& origin() const { return origin_; }
    const std::string& stream() const { return stream_; }
    uint16_t origin_port() const { return origin_port_; }
    uint16_t stream_port() const { return stream_port_; }

    // Every request the station has seen, oldest first.
    Result<nlohmann::json> request_log() const;
    Status clear_log() const;
    // See the station's fault controls: server, path, mount, header, action, status, bytes, times.
    Result<std::string> add_fault(const nlohmann::json& fault) const;
    Status clear_faults() const;
    // Offers a program at /downloads/: {version, file, signature?, notes?, platform?, name?},
    // see the station's update control.
    Status publish_update(const nlohmann::json& release) const;

  private:
    DemoStation() = default;
    Result<std::string> control(const std::string& method, const std::string& path,
                                const std::optional<std::string>& body) const;

    pid_t pid_ = -1;
    UniqueFd stdout_;
    std::string origin_;
    std::string stream_;
    uint16_t origin_port_ = 0;
    uint16_t stream_port_ = 0;
};

}  // namespace orvane::test
