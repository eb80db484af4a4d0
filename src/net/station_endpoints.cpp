#include "net/station_endpoints.hpp"

#include <curl/curl.h>

#include <memory>

namespace orvane::net {

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Result<StationEndpoints> station_endpoints(std::string_view origin, uint16_t stream_port) {
    std::string trimmed(origin);
    while (trimmed.ends_with('/')) {
        trimmed.pop_back();
    }
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    // libcurl refuses a URL without a scheme when no flags are given, so a bare host name ends
    // here as an error.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0) != CURLUE_OK) {
        return make_error("bad station origin: " + std::string(origin));
    }
    char* host_raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host_raw, 0) != CURLUE_OK) {
        return make_error("bad station origin: " + std::string(origin));
    }
    // curl_url_get allocates the string, and the caller must release it with curl_free.
    std::unique_ptr<char, CurlStringDeleter> host(host_raw);
    StationEndpoints endpoints;
    endpoints.origin = trimmed;
    endpoints.streaming_server =
        "http://" + std::string(host.get()) + ":" + std::to_string(stream_port);
    endpoints.loopback_stream_port = stream_port;
    return endpoints;
}

}  // namespace orvane::net
