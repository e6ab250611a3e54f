// HTTP and HTTPS GET downloads for the download commands: the response
// status once the final response's headers are in (redirects followed), then
// the body in pieces. Calls wait for the server, but never longer than the
// stall time-out without a byte arriving; a stalled body simply ends.
// Proxies come from the environment (http_proxy, https_proxy, no_proxy);
// certificates are checked against the system's store; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class HttpDownload {
public:
    virtual ~HttpDownload() = default;
    // The final response's status code.
    virtual int status() const = 0;
    // Up to `size` bytes of the body (waits for at least one); 0 at the end
    // of the body, after a failure, or when nothing came for the stall
    // time-out.
    virtual size_t read(char* out, size_t size) = 0;
};

class HttpSession {
public:
    virtual ~HttpSession() = default;
    // Sends a GET for `url` (http:// or https:// only) and waits for the
    // final response's headers; null when the request cannot be made or
    // answered (unknown host, refused, bad URL, other scheme, stall).
    virtual std::unique_ptr<HttpDownload> open(const std::string& url) = 0;
};

// A session sending `userAgent`; null when the library cannot be started.
std::unique_ptr<HttpSession> openHttpSession(const std::string& userAgent, uint32_t stallTimeoutMs);

}  // namespace platform
