/*
 * Builds and reads packets in plain memory, the caller moving the bytes to and from the network.
 * On the way out, pushes gather integers and strings in two separate buffers until framePacket
 * joins, masks and resets them. On the way in, receiveRoom says where bytes go and noteReceived
 * counts them, checks the length and the counts and unmasks once, after which the pops read in
 * place. Both ends must derive the same key, since the hello and the packets pass through the same
 * masking.
 */
#include "net/net_protocol.h"

#include <algorithm>
#include <cstring>

// The key derivation is single DES, which only the deprecated low-level calls
// offer; the warning is silenced for them alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace net {

namespace {

void putWord(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t getWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Takes both letter cases; -1 marks any other character, so callers test for a negative value
// before combining digits.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<HelloTag> parseHelloTag(std::string_view text)
{
    if (text.size() != 8)
        return std::nullopt;
    HelloTag tag{};
    for (int i = 0; i < 4; ++i) {
        int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of a pair is the high half: "4E" gives 4 << 4 | 14 = 78.
        tag[i] = uint8_t(high << 4 | low);
    }
    return tag;
}

PasswordKey derivePasswordKey(std::string_view password)
{
    // No parity fix-up and no weak-key check: an empty password is the
    // all-zero key, which is weak and still used as it is.
    DES_cblock key = {};
    std::memcpy(key, password.data(), std::min<size_t>(password.size(), 8));
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock zero = {};
    DES_cblock out = {};
    DES_ecb_encrypt(&zero, &out, &schedule, DES_DECRYPT);  // one CBC block with a zero IV is plain ECB
    PasswordKey result;
    std::memcpy(result.data(), out, 8);
    return result;
}

void maskBytes(std::span<uint8_t> bytes, const PasswordKey& key)
{
    // Example: 13 bytes give whole = 8 and a rest of 5, so bytes 8 to 10 are masked with key bytes
    // 0 to 2 and bytes 11 and 12 stay plain.
    size_t whole = bytes.size() / 8 * 8;
    for (size_t i = 0; i < whole; ++i)
        bytes[i] ^= key[i % 8];
    // The tail is half masked: of r leftover bytes the first ceil(r/2) are.
    size_t rest = bytes.size() - whole;
    for (size_t i = 0; i < (rest + 1) / 2; ++i)
        bytes[whole + i] ^= key[i];
}

std::array<uint8_t, helloBytes> makeHello(uint32_t tickCount, const HelloTag& tag, const PasswordKey& key)
{
    std::array<uint8_t, helloBytes> hello{};
    putWord(hello.data(), tickCount);
    std::copy(tag.begin(), tag.end(), hello.begin() + 4);
    maskBytes(hello, key);
    return hello;
}

bool checkHello(std::array<uint8_t, helloBytes> received, const HelloTag& tag, const PasswordKey& key)
{
    // The array came by value, so only this copy is unmasked and the caller's bytes stay as
    // received.
    maskBytes(received, key);
    return std::equal(tag.begin(), tag.end(), received.begin() + 4);
}

uint32_t payloadFree(const SendArea& area)
{
    // Integers and strings share one budget. Both pushes check it before they write, so the
    // subtraction cannot go below zero and neither buffer, each as large as the whole budget, can
    // overrun.
    return maxPayloadBytes - area.integerBytes - area.stringBytes;
}

bool pushInteger(SendArea& area, int32_t value)
{
    if (payloadFree(area) < 4)
        return false;
    putWord(area.integers.data() + area.integerBytes, uint32_t(value));
    area.integerBytes += 4;
    ++area.integerCount;
    return true;
}

bool pushString(SendArea& area, std::string_view text)
{
    // Without a zero byte find gives npos, and the minimum keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    // Equality is refused too, as the terminator needs a byte: with 5 bytes free, 4 characters fit
    // and 5 do not.
    if (text.size() >= payloadFree(area))
        return false;
    std::memcpy(area.strings.data() + area.stringBytes, text.data(), text.size());
    area.stringBytes += uint32_t(text.size());
    area.strings[area.stringBytes++] = 0;
    ++area.stringCount;
    return true;
}

// Overwrites the framed buffer, so a packet still under way would be lost. One integer and "ab"
// give a length of 12 + 4 + 3 = 19; with nothing pushed the packet is the 12-byte header alone.
void framePacket(SendArea& area, const PasswordKey& key)
{
    uint8_t* packet = area.framed.data();
    uint32_t length = packetHeaderBytes + area.integerBytes + area.stringBytes;
    putWord(packet, length);
    putWord(packet + 4, uint32_t(area.integerCount));
    putWord(packet + 8, uint32_t(area.stringCount));
    std::memcpy(packet + packetHeaderBytes, area.integers.data(), area.integerBytes);
    std::memcpy(packet + packetHeaderBytes + area.integerBytes, area.strings.data(), area.stringBytes);
    // Masking comes after both copies and starts past the length, which the receiver must read
    // before it has the rest.
    maskBytes(std::span<uint8_t>(packet + 4, length - 4), key);
    area.framedLength = length;
    area.framedSent = 0;
    area.integerBytes = area.stringBytes = 0;
    area.integerCount = area.stringCount = 0;
}

bool packetPending(const SendArea& area) { return area.framedSent < area.framedLength; }

void startPacket(ReceiveArea& area)
{
    // The old bytes stay in the buffer and are written over. A declared length of 0 is what tells
    // noteReceived that the length field is still to be read.
    area.received = 0;
    area.declared = 0;
    area.complete = false;
    area.integerCount = area.stringCount = 0;
    area.nextInteger = area.nextString = 0;
    area.stringPosition = 0;
}

std::span<uint8_t> receiveRoom(ReceiveArea& area)
{
    if (area.complete)
        return {};
    // The room ends at the length field or at the packet's end, so bytes of a following packet
    // stay in the socket. With 2 bytes in, the room is 2; once a length of 19 is known, it is 15.
    uint32_t end = area.received < 4 ? 4 : area.declared;
    return std::span<uint8_t>(area.bytes.data() + area.received, end - area.received);
}

namespace {

// True when N integers and M zero-terminated strings fit the packet.
bool contentFits(const ReceiveArea& area, int32_t integers, int32_t strings)
{
    if (integers < 0 || strings < 0)
        return false;
    // Computed in 64 bits: 4 times an integer count of 0x40000000 would wrap to 0 in 32 bits and
    // pass the test.
    uint64_t stringsStart = packetHeaderBytes + 4ull * uint32_t(integers);
    if (stringsStart > area.declared)
        return false;
    const uint8_t* first = area.bytes.data() + stringsStart;
    const uint8_t* last = area.bytes.data() + area.declared;
    // Surplus zero bytes are accepted; too few would let popString run past the packet.
    return std::count(first, last, 0) >= strings;
}

}  // namespace

ReceiveProgress noteReceived(ReceiveArea& area, uint32_t count, const PasswordKey& key)
{
    area.received += count;
    if (area.received >= 4 && area.declared == 0) {
        // Read as signed, a length with its top bit set is negative and fails the lower bound.
        int32_t length = int32_t(getWord(area.bytes.data()));
        if (length < int32_t(packetHeaderBytes) || length > int32_t(maxPacketBytes))
            return ReceiveProgress::Malformed;
        area.declared = uint32_t(length);
    }
    if (area.received < 4 || area.received < area.declared)
        return ReceiveProgress::Partial;
    // Runs once for each packet, since a complete one gets no more room; a second pass would mask
    // it again. The counts are readable only after this.
    maskBytes(std::span<uint8_t>(area.bytes.data() + 4, area.declared - 4), key);
    int32_t integers = int32_t(getWord(area.bytes.data() + 4));
    int32_t strings = int32_t(getWord(area.bytes.data() + 8));
    if (!contentFits(area, integers, strings))
        return ReceiveProgress::Malformed;
    area.integerCount = integers;
    area.stringCount = strings;
    area.nextInteger = area.nextString = 0;
    area.stringPosition = packetHeaderBytes + 4 * uint32_t(integers);
    area.complete = true;
    return ReceiveProgress::Complete;
}

int32_t popInteger(ReceiveArea& area)
{
    if (!area.complete || area.nextInteger >= area.integerCount)
        return 0;
    // Integers and strings have separate read positions, so the two kinds can be popped in any
    // interleaving.
    return int32_t(getWord(area.bytes.data() + packetHeaderBytes + 4 * uint32_t(area.nextInteger++)));
}

// The view points into the receive buffer and holds only until the next packet is written there.
std::optional<std::string_view> popString(ReceiveArea& area)
{
    if (!area.complete || area.nextString >= area.stringCount)
        return std::nullopt;
    // The terminators were counted when the packet arrived, so each string
    // ends inside the packet.
    const char* start = reinterpret_cast<const char*>(area.bytes.data() + area.stringPosition);
    size_t length = std::strlen(start);
    area.stringPosition += uint32_t(length) + 1;
    ++area.nextString;
    return std::string_view(start, length);
}

}  // namespace net

#pragma GCC diagnostic pop
