/*
 * Wraps one IPv4 stream socket per object and turns system call results into small status values.
 * Listening, connecting and accepting each build a non-blocking descriptor inside a local
 * TcpSocket, so an early return closes it through the destructor. The caller then asks for
 * readiness, which polls with a zero time-out, and moves bytes with send and receive. Addresses
 * and ports are in host order at the interface and are swapped only next to the system calls.
 */
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// The current flags are read first and written back with one bit added, since F_SETFL replaces the
// whole set.
bool makeNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int newStreamSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

// Small packets go out at once: games send one per frame and wait for the
// answer, which Nagle's delay would hold back.
void sendAtOnce(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in ipv4Address(uint32_t address, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

// EINTR counts as "try again" because the interrupted call moved nothing; the caller simply
// repeats it later.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Returns the events that hold right now, 0 when there are none. The kernel adds POLLERR, POLLHUP
// and POLLNVAL even when they were not asked for, so callers must expect more bits than they
// passed; POLLNVAL, a descriptor that is not open, is reported through `failed`.
short pollOne(int fd, short events, bool& failed)
{
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, 0);
    failed = n < 0 || (n == 1 && (p.revents & POLLNVAL));
    return n == 1 ? p.revents : 0;
}

}  // namespace

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    // Without this check a self-move would close the descriptor the object is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TcpSocket::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting to -1 makes a second close harmless: the system may already have given the old
    // number to another file.
    fd_ = -1;
}

TcpSocket TcpSocket::listenOn(uint16_t port, int backlog)
{
    TcpSocket s(newStreamSocket());
    if (!s.valid())
        return {};
    // A server started again at once finds its port free, although
    // connections of the last run may still linger on it.
    int one = 1;
    setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = ipv4Address(INADDR_ANY, port);
    if (::bind(s.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd_, backlog) != 0)
        return {};
    return s;
}

TcpSocket TcpSocket::startConnect(uint32_t address, uint16_t port)
{
    TcpSocket s(newStreamSocket());
    if (!s.valid())
        return {};
    sendAtOnce(s.fd_);
    sockaddr_in sa = ipv4Address(address, port);
    // EINPROGRESS is the normal answer of a non-blocking connect, and an interrupted connect also
    // carries on in the background. Both return a valid socket whose outcome writable() reports
    // later.
    if (::connect(s.fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS &&
        errno != EINTR)
        return {};
    return s;
}

TcpSocket TcpSocket::accept(bool& failed)
{
    failed = false;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // A connection that went away before it was taken leaves the
        // listener as good as before.
        failed = !(wouldBlock(errno) || errno == ECONNABORTED || errno == EPROTO);
        return {};
    }
    TcpSocket s(fd);
    if (!makeNonBlocking(fd))
        return {};
    sendAtOnce(fd);
    return s;
}

Readiness TcpSocket::readable() const
{
    if (fd_ < 0)
        return Readiness::Failed;
    bool failed = false;
    short events = pollOne(fd_, POLLIN, failed);
    if (failed)
        return Readiness::Failed;
    // An error or hang-up is something to read: the receive reports it.
    return (events & (POLLIN | POLLHUP | POLLERR)) ? Readiness::Ready : Readiness::NotReady;
}

// POLLOUT alone does not prove a connection, since a failed attempt raises it too; the pending
// socket error is therefore checked before answering Ready.
Readiness TcpSocket::writable() const
{
    if (fd_ < 0)
        return Readiness::Failed;
    bool failed = false;
    short events = pollOne(fd_, POLLOUT, failed);
    if (failed)
        return Readiness::Failed;
    if (!(events & POLLOUT))
        return Readiness::NotReady;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return Readiness::Failed;
    // A refused or failed connection never becomes writable (the hang-up
    // stays once the error has been read): the caller's own time limit ends
    // the attempt, as it always has.
    if (error != 0 || (events & (POLLERR | POLLHUP)))
        return Readiness::NotReady;
    return Readiness::Ready;
}

IoResult TcpSocket::send(const void* data, size_t size)
{
    if (fd_ < 0)
        return {IoStatus::Failed};
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    // May be fewer bytes than asked for when the send buffer fills; the caller has to send the
    // rest.
    if (n > 0)
        return {IoStatus::Done, size_t(n)};
    if (n == 0 && size == 0)
        return {IoStatus::Done, 0};
    if (n < 0 && wouldBlock(errno))
        return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
}

IoResult TcpSocket::receive(void* data, size_t size)
{
    if (fd_ < 0)
        return {IoStatus::Failed};
    // A zero-byte recv returns 0, which would be mistaken below for the peer closing.
    if (size == 0)
        return {IoStatus::WouldBlock};
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n > 0)
        return {IoStatus::Done, size_t(n)};
    if (n == 0)
        return {IoStatus::PeerClosed};
    if (wouldBlock(errno))
        return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
}

// While a connection is still under way getpeername fails, so the answer is none until it is
// established.
std::optional<uint32_t> TcpSocket::peerAddress() const
{
    if (fd_ < 0)
        return std::nullopt;
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0 || sa.sin_family != AF_INET)
        return std::nullopt;
    return ntohl(sa.sin_addr.s_addr);
}

uint16_t TcpSocket::localPort() const
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

std::optional<uint32_t> parseIpv4(std::string_view text)
{
    // inet_aton needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    in_addr a{};
    if (copy.empty() || ::inet_aton(copy.c_str(), &a) == 0)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::optional<uint32_t> resolveIpv4(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    // Read out before the list is freed, as `found` owns the address.
    uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return address;
}

}  // namespace platform
