// TCP over IPv4 for the connection commands: one socket per object, every
// socket non-blocking, readiness asked with a zero time-out, so no call here
// ever waits except the host-name lookup. Sending never raises SIGPIPE: a peer
// that vanished mid-send is an ordinary failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class Readiness { Ready, NotReady, Failed };

enum class IoStatus {
    Done,        // `bytes` were moved (at least one)
    WouldBlock,  // nothing moved; try again later
    PeerClosed,  // receive only: the peer closed its side in order
    Failed,      // the socket is of no further use
};

struct IoResult {
    IoStatus status;
    size_t bytes = 0;
};

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket() { close(); }
    TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool valid() const { return fd_ >= 0; }
    void close();

    // A socket listening on `port` of every local address; invalid when it
    // cannot be made, bound or set listening. Port 0 takes a free port.
    static TcpSocket listenOn(uint16_t port, int backlog);
    // Starts connecting to `address` (host order, first octet high); invalid
    // when the attempt fails at once. Completion shows as writability.
    static TcpSocket startConnect(uint32_t address, uint16_t port);
    // The next pending connection, non-blocking; invalid when none could be
    // taken (`failed` tells a broken listener from an empty queue).
    TcpSocket accept(bool& failed);

    // Data, an end of stream or an error waiting.
    Readiness readable() const;
    // A connection under way counts as writable only once it has succeeded;
    // a refused one stays not ready.
    Readiness writable() const;

    IoResult send(const void* data, size_t size);
    IoResult receive(void* data, size_t size);

    // The peer's IPv4 address (host order), none when unconnected.
    std::optional<uint32_t> peerAddress() const;
    // The local port (for a listener made on port 0); 0 when unknown.
    uint16_t localPort() const;

private:
    explicit TcpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A dotted IPv4 address in the forms the classic parser takes ("127.0.0.1",
// "127.1", "0x7f.1"), host order; none when the text is not one.
std::optional<uint32_t> parseIpv4(std::string_view text);
// The first IPv4 address of a host name (this waits for the resolver).
std::optional<uint32_t> resolveIpv4(const std::string& name);

}  // namespace platform
