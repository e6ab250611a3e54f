// The wire protocol between players: the password key, the masking of the
// hello and of packets, the hello itself, and the packet areas a user builds
// and receives in. Pure byte work, no sockets: the receive path here is the
// one the fuzzer drives.
//
// A packet on the wire (little-endian):
//   0  L   total length, this field included (12..32780), not masked
//   4  N   number of integers
//   8  M   number of strings
//   12 N integers, then M strings each followed by a zero byte
// Bytes 4..L-1 are masked. The hello is 8 bytes, all masked: the sender's
// tick count (ignored) and the tag every interoperating peer shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace net {

using PasswordKey = std::array<uint8_t, 8>;
using HelloTag = std::array<uint8_t, 4>;

constexpr uint32_t packetHeaderBytes = 12;
constexpr uint32_t maxPayloadBytes = 32768;
constexpr uint32_t maxPacketBytes = packetHeaderBytes + maxPayloadBytes;  // 32780
constexpr uint32_t helloBytes = 8;

// The tag of our hello, "VXN1" in wire order; VINDARA_NET_TAG replaces it.
constexpr HelloTag defaultHelloTag = {0x56, 0x58, 0x4E, 0x31};

// The tag in VINDARA_NET_TAG-style text: exactly 8 hex digits, the four bytes
// in wire order ("56584E31"); none when the text is not that.
std::optional<HelloTag> parseHelloTag(std::string_view text);

// The key both ends mask with: single DES decryption of one zero block under
// the first 8 bytes of the password, padded with zero bytes (no password is
// the empty one). Passwords agreeing in their first 8 bytes give one key.
PasswordKey derivePasswordKey(std::string_view password);

// Masks (or unmasks: the same operation) `bytes` in place. Whole groups of 8
// are XORed with the key; of the r bytes left, only the first (r + 1) / 2
// are, with key bytes 0, 1, ...: the rest travel as they are. Peers expect
// exactly this, so it must not be "fixed".
void maskBytes(std::span<uint8_t> bytes, const PasswordKey& key);

// The 8 masked bytes of our hello.
std::array<uint8_t, helloBytes> makeHello(uint32_t tickCount, const HelloTag& tag, const PasswordKey& key);
// True when 8 received bytes unmask to a hello with `tag`.
bool checkHello(std::array<uint8_t, helloBytes> received, const HelloTag& tag, const PasswordKey& key);

// The outgoing side of a user: values pushed for the next packet, and the
// framed packet that is going out. Pushing never touches a framed packet
// still under way, so values pushed meanwhile wait for the next one.
struct SendArea {
    std::vector<uint8_t> integers = std::vector<uint8_t>(maxPayloadBytes);  // pushed integers, 4 bytes each
    std::vector<uint8_t> strings = std::vector<uint8_t>(maxPayloadBytes);   // pushed strings with zero bytes
    uint32_t integerBytes = 0;
    uint32_t stringBytes = 0;
    int32_t integerCount = 0;
    int32_t stringCount = 0;
    std::vector<uint8_t> framed = std::vector<uint8_t>(maxPacketBytes);  // the masked packet going out
    uint32_t framedLength = 0;  // 0 when no packet is going out
    uint32_t framedSent = 0;    // bytes of it the socket has accepted
};

// Payload bytes still free: 32768 minus what is pushed for the next packet.
uint32_t payloadFree(const SendArea& area);
// Push one integer or one string (its bytes and a zero byte; a string holding
// a zero byte is cut there). False, and nothing pushed, when it does not fit.
bool pushInteger(SendArea& area, int32_t value);
bool pushString(SendArea& area, std::string_view text);
// Frames what is pushed into a masked packet (integers first, then strings)
// and starts an empty push. Only when no packet is going out.
void framePacket(SendArea& area, const PasswordKey& key);
bool packetPending(const SendArea& area);

// The incoming side: the current packet as it arrived, and once complete,
// where the next integer and string are read.
struct ReceiveArea {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(maxPacketBytes);
    uint32_t received = 0;
    uint32_t declared = 0;  // L, once its 4 bytes are in
    bool complete = true;  // nothing started yet counts as done: the next receive starts afresh
    int32_t integerCount = 0;
    int32_t stringCount = 0;
    int32_t nextInteger = 0;
    int32_t nextString = 0;
    uint32_t stringPosition = 0;  // offset of the next string in `bytes`
};

enum class ReceiveProgress { Partial, Complete, Malformed };

// Forgets the current packet and waits for a new one.
void startPacket(ReceiveArea& area);
// Where the next receive writes: the rest of the length field, then the rest
// of the declared packet. Empty once the packet is complete (call startPacket).
std::span<uint8_t> receiveRoom(ReceiveArea& area);
// Counts `count` bytes just written into receiveRoom. Malformed: a length
// outside 12..32780, or N and M that the length cannot hold; nothing is read
// from such a packet. Complete: the packet is unmasked and readable.
ReceiveProgress noteReceived(ReceiveArea& area, uint32_t count, const PasswordKey& key);

// The next integer / string of a complete packet; 0 / none past the last one
// or before any packet is complete.
int32_t popInteger(ReceiveArea& area);
std::optional<std::string_view> popString(ReceiveArea& area);

}  // namespace net
