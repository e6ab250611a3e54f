// The bytes players exchange: password keys, the half-masked tail, hellos,
// the push limits, the packet layout, and received packets that lie about
// their sizes.
#include "net/net_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace net;

// Two lowercase digits per byte, high half first, in buffer order. Expected strings therefore read
// as the bytes lie on the wire, with the low byte of a word first: 18 as a word shows as 12000000.
std::string hex(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Overwrites four bytes in place, lowest first, and never grows the vector, so at + 4 must not
// exceed its size.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Feeds a packet to a fresh area in one piece.
ReceiveProgress receiveWhole(ReceiveArea& area, const std::vector<uint8_t>& packet, const PasswordKey& key)
{
    startPacket(area);
    size_t offset = 0;
    ReceiveProgress progress = ReceiveProgress::Partial;
    // Stops at the first answer other than Partial, so what follows a refused length is never fed.
    // The loop relies on the area offering room while the packet is partial; with n at 0 the
    // offset would stand still.
    while (progress == ReceiveProgress::Partial && offset < packet.size()) {
        std::span<uint8_t> room = receiveRoom(area);
        size_t n = std::min(room.size(), packet.size() - offset);
        std::memcpy(room.data(), packet.data() + offset, n);
        offset += n;
        progress = noteReceived(area, uint32_t(n), key);
    }
    return progress;
}

TEST(PasswordKeys, SingleDesDecryptionOfAZeroBlockUnderTheFirstEightBytes)
{
    // Reference values from an independent DES implementation.
    struct Case {
        const char* password;
        const char* key;
    };
    const Case cases[] = {
        {"", "8ca64de9c1b123a7"},
        {"secret", "fd61291bb3801841"},
        {"abcdefgh", "7049860d1338295e"},
        {"abcdefghXYZ", "7049860d1338295e"},  // only the first 8 bytes count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(hex(derivePasswordKey(c.password)), c.key);
    }
    // These two differ only in the eighth character, so the cut falls after it and not before.
    EXPECT_NE(derivePasswordKey("abcdefgX"), derivePasswordKey("abcdefgh"));
}

TEST(PacketMasking, WholeGroupsThenOnlyTheFirstHalfOfTheTail)
{
    // The key bytes are distinct and none is zero, so over a zeroed buffer each masked position
    // shows which key byte reached it.
    PasswordKey key = {1, 2, 3, 4, 5, 6, 7, 8};
    // Lengths 0 to 19 give zero, one and two whole groups, and meet each tail length from 0 to 7
    // at least twice.
    for (size_t n = 0; n <= 19; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bytes(n, 0);
        maskBytes(bytes, key);
        size_t whole = n / 8 * 8, rest = n % 8;
        for (size_t i = 0; i < n; ++i) {
            // For n = 13, whole is 8 and rest is 5, so (5 + 1) / 2 = 3 tail bytes are masked:
            // bytes 8 to 10 are, 11 and 12 stay clear. An odd tail rounds up, so a single
            // left-over byte is masked.
            bool masked = i < whole || i - whole < (rest + 1) / 2;
            EXPECT_EQ(bytes[i], masked ? key[i % 8] : 0) << "byte " << i;
        }
        maskBytes(bytes, key);  // the same operation unmasks
        EXPECT_EQ(bytes, std::vector<uint8_t>(n, 0));
    }
}

TEST(Hellos, CarryTheTagUnderTheKey)
{
    PasswordKey key = derivePasswordKey("pw");
    auto hello = makeHello(0x12345678, defaultHelloTag, key);
    EXPECT_TRUE(checkHello(hello, defaultHelloTag, key));
    EXPECT_FALSE(checkHello(hello, defaultHelloTag, derivePasswordKey("other")));
    // The tag differs from the default in its last byte alone, so all four bytes have to be
    // compared.
    EXPECT_FALSE(checkHello(hello, {0x56, 0x58, 0x4E, 0x32}, key));
    // maskBytes works in place, hence the copy. Eight bytes are one whole group, so no part of a
    // hello stays clear.
    std::array<uint8_t, 8> plain = hello;
    maskBytes(plain, key);
    // The number goes first, low byte first (0x12345678 as 78 56 34 12), then the four tag bytes
    // in order.
    EXPECT_EQ(hex(plain), "7856341256584e31");

    EXPECT_EQ(parseHelloTag("56584E31"), defaultHelloTag);
    EXPECT_EQ(parseHelloTag("0a0B0c0D"), (HelloTag{0x0a, 0x0b, 0x0c, 0x0d}));
    // Seven digits, nine digits, a letter past F, and a space before seven digits. The last is
    // eight characters long, so a length check alone would let it pass.
    for (const char* bad : {"", "56584E3", "56584E311", "56584G31", " 6584E31"})
        EXPECT_FALSE(parseHelloTag(bad)) << bad;
}

TEST(Pushing, IntegersAndStringsShareThePayloadLimit)
{
    SendArea ints;
    for (int i = 0; i < 8191; ++i)
        ASSERT_TRUE(pushInteger(ints, i));
    // The 8192nd integer brings the payload to 8192 * 4 = 32768 bytes, exactly the limit.
    EXPECT_TRUE(pushInteger(ints, 8191));
    EXPECT_EQ(payloadFree(ints), 0u);
    EXPECT_FALSE(pushInteger(ints, 8192));
    // A refused push leaves the count as it was.
    EXPECT_EQ(ints.integerCount, 8192);

    SendArea text;
    // 32767 characters and the terminating zero make 32768 bytes.
    EXPECT_TRUE(pushString(text, std::string(32767, 'x')));
    EXPECT_EQ(payloadFree(text), 0u);
    // Even an empty string needs one byte for its zero, so a full area refuses it.
    EXPECT_FALSE(pushString(text, ""));

    SendArea mixed;
    EXPECT_FALSE(pushString(mixed, std::string(32768, 'x')));
    // The refused string took no space: after these 4 bytes 32764 are free, which 32763 characters
    // and their zero fill exactly.
    EXPECT_TRUE(pushInteger(mixed, 7));
    EXPECT_FALSE(pushString(mixed, std::string(32764, 'x')));  // needs 32765 with its zero
    EXPECT_TRUE(pushString(mixed, std::string(32763, 'x')));
    EXPECT_EQ(payloadFree(mixed), 0u);
}

TEST(Framing, IntegersGoFirstAndTheLengthStaysClear)
{
    PasswordKey key = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    SendArea out;
    // The string is pushed before the integer, so finding the integer first on the wire shows that
    // framing sets the order, not pushing.
    pushString(out, "A");
    pushInteger(out, -2);
    framePacket(out, key);
    // 12 bytes of header, 4 for the integer and 2 for "A" with its zero.
    ASSERT_EQ(out.framedLength, 18u);
    std::vector<uint8_t> wire(out.framed.begin(), out.framed.begin() + 18);
    EXPECT_EQ(hex(std::span(wire).first(4)), "12000000");
    maskBytes(std::span(wire).subspan(4), key);
    // After the length come the integer count 1, the string count 1, -2 as a word, then "A" and
    // its zero.
    EXPECT_EQ(hex(std::span(wire).subspan(4)), "0100000001000000feffffff4100");
    EXPECT_EQ(out.integerCount, 0);  // the next push starts a new packet
    EXPECT_TRUE(packetPending(out));

    // One string "A": 14 bytes, 10 masked; of the tail of 2, byte 12 masked, the terminator not.
    SendArea one;
    pushString(one, "A");
    framePacket(one, key);
    ASSERT_EQ(one.framedLength, 14u);
    // Byte 12 is the ninth after the length, where the key starts again at its first byte, 0x11.
    EXPECT_EQ(one.framed[12], 'A' ^ 0x11);
    EXPECT_EQ(one.framed[13], 0);

    SendArea empty;
    framePacket(empty, key);
    EXPECT_EQ(empty.framedLength, 12u);
}

TEST(Receiving, SentPacketsComeBackValueByValue)
{
    PasswordKey key = derivePasswordKey("k");
    SendArea out;
    pushInteger(out, 32767);
    pushString(out, "hello");
    pushInteger(out, -1);
    pushString(out, "");
    framePacket(out, key);
    std::vector<uint8_t> wire(out.framed.begin(), out.framed.begin() + out.framedLength);

    // In one piece, and a byte at a time.
    for (bool byteWise : {false, true}) {
        SCOPED_TRACE(byteWise);
        ReceiveArea in;
        ReceiveProgress progress = ReceiveProgress::Partial;
        if (byteWise) {
            startPacket(in);
            for (uint8_t b : wire) {
                // Checked before each byte, so the packet may not count as complete until its last
                // byte is in.
                ASSERT_EQ(progress, ReceiveProgress::Partial);
                std::span<uint8_t> room = receiveRoom(in);
                ASSERT_FALSE(room.empty());
                room[0] = b;
                progress = noteReceived(in, 1, key);
            }
        } else {
            progress = receiveWhole(in, wire, key);
        }
        ASSERT_EQ(progress, ReceiveProgress::Complete);
        EXPECT_EQ(in.declared, wire.size());
        EXPECT_EQ(in.integerCount, 2);
        EXPECT_EQ(in.stringCount, 2);
        // Integers and strings are popped independently, each kind in the order pushed, however
        // the two were mixed.
        EXPECT_EQ(popInteger(in), 32767);
        EXPECT_EQ(popString(in), "hello");
        EXPECT_EQ(popString(in), "");
        // An empty string is a value; nullopt means that none is left. Integers have no such mark:
        // popping past the last gives 0, the same as a real 0.
        EXPECT_EQ(popString(in), std::nullopt);
        EXPECT_EQ(popInteger(in), -1);
        EXPECT_EQ(popInteger(in), 0);
        EXPECT_TRUE(receiveRoom(in).empty());
    }
}

TEST(Receiving, PacketsThatDoNotFitTheirLengthAreRefused)
{
    PasswordKey key = derivePasswordKey("k");
    // A packet of `length` bytes whose header says N and M (masked as sent).
    auto packet = [&](uint32_t length, int32_t n, int32_t m, uint8_t fill) {
        // The clamp leaves room for the three header words when the length says less than 12, and
        // keeps 0x80000000 from allocating that much. 32781 is one byte past the longest packet.
        std::vector<uint8_t> bytes(std::clamp<uint32_t>(length, 12, 32781), fill);
        putWord(bytes, 0, length);
        putWord(bytes, 4, uint32_t(n));
        putWord(bytes, 8, uint32_t(m));
        maskBytes(std::span(bytes).subspan(4), key);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ReceiveProgress expected;
    };
    // The longest packet is 12 + 32768 = 32780 bytes, which 8192 integers fill. The huge N is
    // chosen for its product: 0x40000001 * 4 wraps to 4 in 32 bits, just the payload a 16-byte
    // packet has. In the 20-byte packets one integer leaves 4 bytes for strings: four zeros end
    // four empty strings, so a count of 5 is refused.
    const Case cases[] = {
        {"length 11", packet(11, 0, 0, 0), ReceiveProgress::Malformed},
        {"length 0", packet(0, 0, 0, 0), ReceiveProgress::Malformed},
        {"negative length", packet(0x80000000u, 0, 0, 0), ReceiveProgress::Malformed},
        {"length 32781", packet(32781, 0, 0, 0), ReceiveProgress::Malformed},
        {"length 32780", packet(32780, 8192, 0, 0), ReceiveProgress::Complete},
        {"negative N", packet(16, -1, 0, 0), ReceiveProgress::Malformed},
        {"N past the end", packet(16, 2, 0, 0), ReceiveProgress::Malformed},
        {"N huge", packet(16, 0x40000001, 0, 0), ReceiveProgress::Malformed},
        {"negative M", packet(16, 0, -1, 0), ReceiveProgress::Malformed},
        {"M without terminators", packet(20, 1, 1, 'x'), ReceiveProgress::Malformed},
        {"M terminators all there", packet(20, 1, 4, 0), ReceiveProgress::Complete},
        {"M one too many", packet(20, 1, 5, 0), ReceiveProgress::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveArea in;
        EXPECT_EQ(receiveWhole(in, c.bytes, key), c.expected);
        // A refused packet must read like an empty one, whatever counts its header claimed.
        if (c.expected == ReceiveProgress::Malformed) {
            EXPECT_EQ(popInteger(in), 0);
            EXPECT_EQ(popString(in), std::nullopt);
        }
    }
}

}  // namespace
