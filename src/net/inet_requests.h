// Downloads: one GET request per InetRequest, its body handed to the program
// in pieces. The handle a program holds is never in 0..999, so it can never
// be taken for the status code the open returns instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/http_client.h"

namespace net {

struct NetSystem;

// The user agent every download sends, kept as programs' servers have
// always seen it.
extern const char* const downloadUserAgent;

struct InetRequest {
    uint32_t self = 0;
    std::unique_ptr<platform::HttpDownload> download;
};

enum class OpenOutcome { Opened, Status, NoSession, NoHandle };
struct OpenResult {
    OpenOutcome outcome;
    uint32_t value = 0;  // the handle when Opened, the status code when Status
};

// Opens `url`: a request whose status lies in 200..399, or the status (400
// when nothing could be opened). A refused request is closed at once.
OpenResult openRequest(NetSystem& net, const std::string& url);
InetRequest* findRequest(NetSystem& net, uint32_t handle);
// Up to `count` bytes of the body into `out`; 0 at the end or on failure.
size_t readRequest(InetRequest& request, char* out, size_t count);
void closeRequest(NetSystem& net, uint32_t handle);

}  // namespace net
