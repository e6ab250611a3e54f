// A peer written here, on a raw socket, against one player: the hello and
// packets on the wire byte by byte (the half-masked tail of odd lengths
// included), the tag taken from the environment, and malformed packets,
// which close the user, leave nothing to read and never end the player.
#include <gtest/gtest.h>

#include "net/net_protocol.h"
#include "net_programs.h"

namespace {

using namespace nettest;
using platform::IoStatus;
using platform::Readiness;
using platform::TcpSocket;
using Bytes = std::vector<uint8_t>;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

bool sendAll(TcpSocket& socket, const Bytes& bytes)
{
    size_t sent = 0;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (sent < bytes.size() && Clock::now() < end) {
        platform::IoResult r = socket.send(bytes.data() + sent, bytes.size() - sent);
        if (r.status == IoStatus::Done)
            sent += r.bytes;
        else if (r.status == IoStatus::Failed)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sent == bytes.size();
}

// Exactly `count` bytes, or what came before the peer closed or 10 s passed.
Bytes receiveBytes(TcpSocket& socket, size_t count)
{
    Bytes bytes(count);
    size_t got = 0;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (got < count && Clock::now() < end) {
        platform::IoResult r = socket.receive(bytes.data() + got, count - got);
        if (r.status == IoStatus::Done)
            got += r.bytes;
        else if (r.status != IoStatus::WouldBlock)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bytes.resize(got);
    return bytes;
}

// True when the player closes the connection within 10 s.
bool closedByPeer(TcpSocket& socket)
{
    auto end = Clock::now() + std::chrono::seconds(10);
    uint8_t byte;
    while (Clock::now() < end) {
        platform::IoResult r = socket.receive(&byte, 1);
        if (r.status == IoStatus::PeerClosed || r.status == IoStatus::Failed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

Bytes word(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The masking rule as peers know it: of the n = L - 4 bytes after the length,
// whole groups of 8 and then the first ceil(r / 2) of the r left over are
// XORed with the key; the rest go as they are.
Bytes maskedAsPeersExpect(Bytes packet, const net::PasswordKey& key)
{
    size_t n = packet.size() - 4, whole = n / 8 * 8, rest = n - whole;
    for (size_t j = 0; j < n; ++j)
        if (j < whole || j - whole < (rest + 1) / 2)
            packet[4 + j] ^= key[j % 8];
    return packet;
}

Bytes plainPacket(const std::vector<int32_t>& ints, const std::vector<std::string>& strings)
{
    Bytes body;
    for (int32_t v : ints)
        body = concat({body, word(uint32_t(v))});
    for (const std::string& s : strings) {
        body.insert(body.end(), s.begin(), s.end());
        body.push_back(0);
    }
    return concat({word(uint32_t(12 + body.size())), word(uint32_t(ints.size())), word(uint32_t(strings.size())),
                   body});
}

Bytes helloFromTest(const net::HelloTag& tag, const net::PasswordKey& key)
{
    Bytes hello = concat({word(12345), Bytes(tag.begin(), tag.end())});
    for (int i = 0; i < 8; ++i)
        hello[i] ^= key[i];
    return hello;
}

TEST(WirePeers, PacketsOfOddLengthsLeaveTheSecondHalfOfTheTailUnmasked)
{
    struct Run {
        const char* tagText;  // VINDARA_NET_TAG, or null for the default
        net::HelloTag tag;
    };
    const Run runs[] = {{nullptr, {'V', 'X', 'N', '1'}}, {"0a0B0c0D", {0x0a, 0x0b, 0x0c, 0x0d}}};
    const net::PasswordKey key = net::derivePasswordKey("pw");
    // Strings of 8, 2, 4 and 6 bytes make n = 17, 11, 13 and 15: tails of 1, 3, 5 and 7.
    const std::vector<std::string> strings = {"abcdefgh", "ab", "abcd", "abcdef"};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.tagText ? run.tagText : "default tag");
        TcpSocket listener = TcpSocket::listenOn(0, 5);
        std::string body;
        for (size_t i = 0; i < strings.size(); ++i)
            body += "command P@PUSHSTR 0 20 " + std::to_string(13 + i) + "\ncommand P@SEND 0 20\n";
        body += ".set 30 16909060\ncommand P@PUSHSTR 0 20 17\ncommand P@PUSHINT 0 20 30\ncommand P@SEND 0 20\n";
        Player player;
        std::map<std::string, std::string> env;
        if (run.tagText)
            env["VINDARA_NET_TAG"] = run.tagText;
        ASSERT_TRUE(player.start(clientProgram(listener.localPort(), "pw", body,
                                               ".const 13 \"abcdefgh\"\n.const 14 \"ab\"\n.const 15 \"abcd\"\n"
                                               ".const 16 \"abcdef\"\n.const 17 \"xyz\"\n"),
                                 env));
        TcpSocket peer;
        bool failed = false;
        for (int i = 0; i < 10000 && !peer.valid() && !failed; ++i) {
            if (listener.readable() == Readiness::Ready)
                peer = listener.accept(failed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(peer.valid());

        Bytes hello = receiveBytes(peer, 8);
        ASSERT_EQ(hello.size(), 8u);
        for (int i = 0; i < 8; ++i)
            hello[i] ^= key[i];  // all 8 bytes are masked
        EXPECT_EQ(Bytes(hello.begin() + 4, hello.end()), Bytes(run.tag.begin(), run.tag.end()));
        ASSERT_TRUE(sendAll(peer, helloFromTest(run.tag, key)));

        for (const std::string& s : strings) {
            SCOPED_TRACE("string of " + std::to_string(s.size()));
            Bytes expected = maskedAsPeersExpect(plainPacket({}, {s}), key);
            EXPECT_EQ(receiveBytes(peer, expected.size()), expected);
        }
        Bytes mixed = plainPacket({0x01020304}, {"xyz"});
        EXPECT_EQ(receiveBytes(peer, mixed.size()), maskedAsPeersExpect(mixed, key));
        Texts shown = player.finish();
        EXPECT_EQ(player.result.exitCode, 0) << player.result.err;
        EXPECT_EQ(shown, Texts{"1"});
    }
    // One case by hand: "A" alone is 14 bytes; bytes 4..12 masked, 13 not.
    Bytes a = maskedAsPeersExpect(plainPacket({}, {"A"}), key);
    ASSERT_EQ(a.size(), 14u);
    EXPECT_EQ(a[12], 'A' ^ key[0]);
    EXPECT_EQ(a[13], 0);
}

TEST(WirePeers, MalformedPacketsCloseTheUserAndTheServerGoesOn)
{
    const net::PasswordKey key = net::derivePasswordKey("pw");
    // Each packet as sent: the length in clear, the rest masked by the rule.
    auto masked = [&](Bytes plain) { return maskedAsPeersExpect(std::move(plain), key); };
    struct Case {
        const char* what;
        Bytes wire;
    };
    const std::vector<Case> cases = {
        {"length 11", concat({word(11), Bytes(7, 0)})},
        {"length 0", word(0)},
        {"negative length", word(uint32_t(-5))},
        {"length 32781", concat({word(32781), Bytes(64, 0)})},
        {"negative N", masked(concat({word(16), word(uint32_t(-1)), word(0), word(0)}))},
        {"N past the end", masked(concat({word(16), word(2), word(0), word(7)}))},
        {"N overflowing", masked(concat({word(16), word(0x40000001), word(0), word(7)}))},
        {"string without a terminator",
         masked(concat({word(20), word(1), word(1), word(7), Bytes{'a', 'b', 'c', 'd'}}))},
        {"more strings than terminators",
         masked(concat({word(20), word(0), word(3), Bytes{'a', 0, 'b', 0, 'c', 'd', 'e', 'f'}}))},
    };
    const int total = int(cases.size()) + 1;  // the last one is well formed
    uint16_t port = freePort();
    Player server;
    ASSERT_TRUE(server.start(opening(port, "pw") + "command P@SRVMAKE 20 10 12 11\n" +
                             repeat("cases",
                                    pollWhile("accept", "command P@SRVGETUSER 21 20\n", 21, 0) +
                                        pollWhile("receive", "command P@RECV 30 21\n", 30, 0) + show(30) +
                                        "command P@USERGETSTATE 31 21\n" + show(31) + "command P@POPINT 32 21\n" +
                                        show(32) + "command P@POPINT 33 21\n" + show(33) + "command P@CLOSE 0 21\n",
                                    23, total) +
                             "return\n"));
    ASSERT_TRUE(waitForListener(port));
    auto handshake = [&](TcpSocket& s) {
        bool connected = false;
        for (int i = 0; i < 2000 && !connected; ++i) {
            connected = s.writable() == Readiness::Ready;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return connected && sendAll(s, helloFromTest(net::defaultHelloTag, key)) && receiveBytes(s, 8).size() == 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpSocket s = TcpSocket::startConnect(loopback, port);
        ASSERT_TRUE(handshake(s));
        ASSERT_TRUE(sendAll(s, c.wire));
        EXPECT_TRUE(closedByPeer(s));
    }
    TcpSocket good = TcpSocket::startConnect(loopback, port);
    ASSERT_TRUE(handshake(good));
    // Its second integer, 32767, is P@POPINT's failure value: popping it ends
    // the run, as it always has.
    ASSERT_TRUE(sendAll(good, masked(plainPacket({7, 32767}, {}))));
    EXPECT_TRUE(closedByPeer(good));

    Texts shown = server.finish();
    EXPECT_EQ(server.result.exitCode, 2) << server.result.err;
    Texts expected;
    for (size_t i = 0; i < cases.size(); ++i)
        expected.insert(expected.end(), {"-1", "-1", "0", "0"});  // nothing of a refused packet is readable
    expected.insert(expected.end(), {"20", "1", "7"});
    EXPECT_EQ(shown, expected);
}

}  // namespace
