// A small HTTP server on loopback for the download tests, answering from a
// table of paths on its own threads: fixed bodies and statuses, redirects,
// the request's user agent, a body that stalls half way, and a server that
// never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// The constructor opens a listening socket and starts one thread that accepts connections, and
// each connection gets a worker thread that reads one request, looks up its path and sends the
// Reply found there. Tests fill the table with add before a client connects, because workers read
// it without a lock. Every wait is a poll of 20 ms that checks stopping_ again, which is how the
// destructor gets the threads to end, even those holding a stalled connection open.
class HttpTestServer {
public:
    // serve works on a copy of the Reply, so a body filled in for one request does not change the
    // table. With silent set, the other fields have no effect.
    struct Reply {
        int status = 200;
        std::string body;
        std::string extraHeaders;  // lines ending in \r\n
        bool stallAfterBody = false;  // announce more than `body` and then send nothing
        bool silent = false;          // read the request and never answer
        bool echoUserAgent = false;
    };

    static Reply text(int status, std::string body)
    {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Reply redirect(int status, const std::string& location)
    {
        Reply r;
        r.status = status;
        r.extraHeaders = "Location: " + location + "\r\n";
        return r;
    }
    static Reply stalling(std::string body)
    {
        Reply r = text(200, std::move(body));
        r.stallAfterBody = true;
        return r;
    }
    static Reply silent()
    {
        Reply r;
        r.silent = true;
        return r;
    }
    static Reply userAgentEcho()
    {
        Reply r;
        r.echoUserAgent = true;
        return r;
    }

    // The socket is already listening when the constructor returns, so a client may connect at
    // once and waits in the backlog until it is accepted.
    HttpTestServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(listener_, 16);
        // The address was bound with port 0, which lets the system choose a free port; getsockname
        // reads back which one it was.
        socklen_t length = sizeof sa;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length);
        port_ = ntohs(sa.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HttpTestServer()
    {
        // The order matters: once the acceptor has been joined, no worker can be added while the
        // list is being joined. Holding the mutex meanwhile cannot block a worker, as serve never
        // takes it.
        stopping_ = true;
        acceptor_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (std::thread& t : workers_)
            t.join();
    }

    void add(const std::string& path, Reply reply) { routes_[path] = std::move(reply); }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requestCount() const { return requests_; }

private:
    void acceptLoop()
    {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits for input until the server stops; false then.
    bool waitReadable(int fd)
    {
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            // A closed or failed connection also counts as readable; the recv that follows then
            // returns 0 or less and the caller stops.
            if (::poll(&p, 1, 20) == 1)
                return true;
        }
        return false;
    }

    void serve(int fd)
    {
        std::string request;
        char buffer[4096];
        // A request may arrive in several pieces, so they are gathered until the blank line that
        // ends the headers. A request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && waitReadable(fd)) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, size_t(n));
        }
        ++requests_;
        // In "GET /ten.txt HTTP/1.1" the path starts at 4 and the next space is at 12, giving 8
        // characters. If nothing arrived, npos + 1 wraps to 0, the path is empty and the lookup
        // ends in the 404 reply.
        size_t pathStart = request.find(' ') + 1;
        std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
        auto route = routes_.find(path);
        Reply reply = route != routes_.end() ? route->second : text(404, "not here");
        if (reply.echoUserAgent) {
            size_t at = request.find("User-Agent: ");
            // The 12 is the length of "User-Agent: "; the value runs up to the end of that line.
            reply.body = at == std::string::npos ? "" : request.substr(at + 12, request.find("\r\n", at) - at - 12);
        }
        if (!reply.silent) {
            // For a stalling "abc" the header announces 103 bytes, so the client goes on waiting
            // after the third.
            size_t announced = reply.body.size() + (reply.stallAfterBody ? 100 : 0);
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " +
                               std::to_string(announced) + "\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n";
            // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with
            // SIGPIPE.
            std::string all = head + reply.body;
            ::send(fd, all.data(), all.size(), MSG_NOSIGNAL);
        }
        // Closing now would show the client an end of the connection instead of a stall, so it
        // stays open until the client leaves or the server stops.
        if (reply.silent || reply.stallAfterBody)
            while (waitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        ::close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    // Guards workers_, which the acceptor extends and the destructor walks.
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::map<std::string, Reply> routes_;
};

}  // namespace nettest
