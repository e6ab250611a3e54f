#include "net/inet_requests.h"

#include <algorithm>

#include "net/net_system.h"

namespace net {

using vm::HandleKind;

const char* const downloadUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.0.3705)";

namespace {

// What the program sees for a URL that could not be opened at all: the same
// value as a server's "bad request".
constexpr uint32_t notOpened = 400;

}  // namespace

OpenResult openRequest(NetSystem& net, const std::string& url)
{
    if (!net.http) {
        // A stall of the network wait's length ends a download.
        net.http = platform::openHttpSession(downloadUserAgent, net.timeoutMs);
        if (!net.http)
            return {OpenOutcome::NoSession};
    }
    std::unique_ptr<platform::HttpDownload> download = net.http->open(url);
    if (!download)
        return {OpenOutcome::Status, notOpened};
    int status = download->status();
    if (status < 200 || status > 399)
        return {OpenOutcome::Status, uint32_t(status)};
    auto request = std::make_unique<InetRequest>();
    request->download = std::move(download);
    request->self = net.handles.add(HandleKind::InetRequest, request.get());
    if (request->self == 0)
        return {OpenOutcome::NoHandle};
    net.requests.push_back(std::move(request));
    return {OpenOutcome::Opened, net.requests.back()->self};
}

InetRequest* findRequest(NetSystem& net, uint32_t handle)
{
    return net.handles.findAs<InetRequest>(handle, HandleKind::InetRequest);
}

size_t readRequest(InetRequest& request, char* out, size_t count)
{
    return request.download->read(out, count);
}

void closeRequest(NetSystem& net, uint32_t handle)
{
    InetRequest* request = findRequest(net, handle);
    if (request == nullptr)
        return;
    net.handles.remove(handle);
    std::erase_if(net.requests, [request](const std::unique_ptr<InetRequest>& r) { return r.get() == request; });
}

}  // namespace net
