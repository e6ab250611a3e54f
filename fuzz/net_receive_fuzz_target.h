// One input through the packet receive path, as a stream of bytes from a
// peer arriving in pieces: lengths, counts and strings that lie must close
// the user, never read or write outside the packet. Shared by the fuzzer and
// the corpus replay in the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/net_protocol.h"

namespace fuzzing {

inline void runNetReceive(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    // The first byte chooses how the stream is cut into receives (1..256).
    size_t piece = size_t(data[0]) + 1;
    ++data;
    --size;
    static const net::PasswordKey key = net::derivePasswordKey("fuzz");
    static net::ReceiveArea area;  // a user's area is reused from packet to packet
    net::startPacket(area);
    size_t offset = 0;
    while (offset < size) {
        std::span<uint8_t> room = net::receiveRoom(area);
        if (room.empty() || room.size() > net::maxPacketBytes)
            std::abort();
        size_t n = std::min({room.size(), piece, size - offset});
        std::memcpy(room.data(), data + offset, n);
        offset += n;
        net::ReceiveProgress progress = net::noteReceived(area, uint32_t(n), key);
        if (progress == net::ReceiveProgress::Malformed)
            return;  // the user is closed here
        if (progress == net::ReceiveProgress::Complete) {
            if (area.declared < net::packetHeaderBytes || area.declared > net::maxPacketBytes)
                std::abort();
            size_t total = 0;
            for (int32_t i = 0; i <= area.integerCount; ++i)
                net::popInteger(area);
            while (std::optional<std::string_view> text = net::popString(area)) {
                total += text->size() + 1;
                const uint8_t* start = reinterpret_cast<const uint8_t*>(text->data());
                if (start < area.bytes.data() + net::packetHeaderBytes ||
                    start + text->size() >= area.bytes.data() + area.declared)
                    std::abort();
            }
            if (total > area.declared)
                std::abort();
            net::startPacket(area);
        }
    }
}

}  // namespace fuzzing
