// The socket layer on loopback: connecting, accepting, moving bytes, and the
// ways a connection ends, none of which may wait or raise a signal.
#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;
constexpr uint32_t loopback = 0x7F000001;

// Polls `ready` for up to two seconds.
template <class Fn>
bool within2s(Fn ready)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        // The condition runs before each sleep and possibly many times, so a callback with
        // effects, such as an accept, must cope with being called again.
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A connected client and server on one loopback listener. The constructor ignores both time-outs,
// so a test has to check the ends it needs before using them.
struct Pair {
    // Port 0 lets the system pick a free port, which localPort then reports.
    TcpSocket listener = TcpSocket::listenOn(0, 5);
    TcpSocket client;
    TcpSocket server;
    Pair()
    {
        client = TcpSocket::startConnect(loopback, listener.localPort());
        bool failed = false;
        within2s([&] {
            if (listener.readable() == Readiness::Ready)
                server = listener.accept(failed);
            // A failed accept ends the polling too, and server then stays invalid.
            return server.valid() || failed;
        });
        within2s([&] { return client.writable() == Readiness::Ready; });
    }
};

TEST(TcpSockets, BytesCrossInBothDirectionsWithoutWaiting)
{
    Pair p;
    ASSERT_TRUE(p.server.valid());
    ASSERT_EQ(p.client.writable(), Readiness::Ready);
    EXPECT_EQ(p.server.readable(), Readiness::NotReady);
    char buffer[16];
    // An open connection with no data gives WouldBlock, which callers must keep apart from
    // PeerClosed.
    EXPECT_EQ(p.server.receive(buffer, sizeof buffer).status, IoStatus::WouldBlock);

    IoResult sent = p.client.send("ping", 4);
    EXPECT_EQ(sent.status, IoStatus::Done);
    EXPECT_EQ(sent.bytes, 4u);
    ASSERT_TRUE(within2s([&] { return p.server.readable() == Readiness::Ready; }));
    IoResult got = p.server.receive(buffer, sizeof buffer);
    EXPECT_EQ(got.status, IoStatus::Done);
    EXPECT_EQ(std::string(buffer, got.bytes), "ping");

    p.server.send("pong", 4);
    ASSERT_TRUE(within2s([&] { return p.client.readable() == Readiness::Ready; }));
    got = p.client.receive(buffer, 2);  // a short read leaves the rest waiting
    EXPECT_EQ(std::string(buffer, got.bytes), "po");
    got = p.client.receive(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got.bytes), "ng");

    EXPECT_EQ(p.server.peerAddress(), loopback);
    EXPECT_EQ(TcpSocket().peerAddress(), std::nullopt);
}

TEST(TcpSockets, APeerThatLeavesIsAnEndNotASignal)
{
    Pair p;
    ASSERT_TRUE(p.server.valid());
    p.server.close();
    // The peer's close makes the socket readable just as data does; only the receive tells the two
    // apart.
    ASSERT_TRUE(within2s([&] { return p.client.readable() == Readiness::Ready; }));
    char buffer[8];
    EXPECT_EQ(p.client.receive(buffer, sizeof buffer).status, IoStatus::PeerClosed);
    // Sending into the closed connection fails once the reset is back; it
    // never raises SIGPIPE (which would end this test program).
    std::vector<char> block(65536, 'x');
    // The first sends may still succeed, since the system can buffer them before the reset
    // arrives, so sending is repeated until one fails.
    EXPECT_TRUE(within2s([&] { return p.client.send(block.data(), block.size()).status == IoStatus::Failed; }));
}

TEST(TcpSockets, ARefusedConnectionNeverBecomesWritable)
{
    uint16_t port;
    {
        TcpSocket probe = TcpSocket::listenOn(0, 1);
        port = probe.localPort();
    }  // nothing listens there now
    TcpSocket client = TcpSocket::startConnect(loopback, port);
    ASSERT_TRUE(client.valid());
    // Gives the refusal time to arrive, so that NotReady is not merely an attempt still under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Asked three times because the answer must not change once the refusal has been seen.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.writable(), Readiness::NotReady);
}

TEST(TcpSockets, APortInUseCannotBeListenedOnTwice)
{
    TcpSocket first = TcpSocket::listenOn(0, 5);
    ASSERT_TRUE(first.valid());
    // The first listener is still open here, so its port is taken.
    EXPECT_FALSE(TcpSocket::listenOn(first.localPort(), 5).valid());
}

TEST(HostAddresses, DottedFormsAndNames)
{
    EXPECT_EQ(parseIpv4("127.0.0.1"), loopback);
    // In the short form the last part fills the remaining bytes, so 1 stands for 0.0.1.
    EXPECT_EQ(parseIpv4("127.1"), loopback);
    EXPECT_EQ(parseIpv4("192.168.1.200"), 0xC0A801C8u);
    for (const char* bad : {"", "localhost", "1.2.3.4.5", "256.1.1.1"})
        EXPECT_EQ(parseIpv4(bad), std::nullopt) << bad;
    EXPECT_EQ(resolveIpv4("localhost"), loopback);
    // The .invalid ending is reserved and names no real host.
    EXPECT_EQ(resolveIpv4("no-such-host.invalid"), std::nullopt);
}

}  // namespace
