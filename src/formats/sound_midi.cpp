/*
 * Finds the standard MIDI data in a byte buffer and works out how long it plays without
 * synthesising anything. readMidiFileInfo checks the header, then steps through the chunks and
 * hands each track to walkTrack. The tracks share one tempo map keyed by absolute tick, and the
 * largest last tick among them marks the end of the piece. That tick becomes seconds only after
 * the last track is read, since a tempo change in one track times the others too.
 */
#include "formats/sound_midi.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace formats {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t defaultTempo = 500000;  // microseconds per quarter note (120 beats a minute)

// Reads one track: its tempo changes into `tempos` (tick -> tempo) and the
// tick of its last event.
uint64_t walkTrack(std::span<const uint8_t> t, std::multimap<uint64_t, uint32_t>& tempos)
{
    size_t p = 0;
    uint64_t tick = 0;
    uint8_t status = 0;
    // Seven bits a byte, high bit set while more follow: 0x81 0x48 gives 1 * 128 + 72 = 200. Fails
    // at the end of the track or when a fourth byte still asks for another.
    auto varLen = [&](uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= t.size())
                return false;
            uint8_t b = t[p++];
            v = v << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    };
    while (p < t.size()) {
        uint32_t delta;
        if (!varLen(delta) || p >= t.size())
            break;
        // Kept apart from tick until the whole event is known to fit, so a cut-off event does not
        // lengthen the piece.
        uint64_t at = tick + delta;
        uint8_t b = t[p];
        if (b >= 0x80) {
            ++p;
            if (b < 0xF0)
                status = b;  // system messages do not set running status
        } else if (status == 0) {
            break;  // running status with nothing to run on
        } else {
            // The byte is already the event's first data byte, so p stays on it.
            b = status;
        }
        if (b == 0xFF) {
            if (p >= t.size())
                break;
            uint8_t type = t[p++];
            uint32_t len;
            if (!varLen(len) || len > t.size() - p)
                break;
            // The three bytes are big-endian microseconds per quarter note: 07 A1 20 is 500000.
            if (type == 0x51 && len == 3)
                tempos.emplace(at, uint32_t(t[p]) << 16 | uint32_t(t[p + 1]) << 8 | t[p + 2]);
            p += len;
            tick = at;
            if (type == 0x2F)
                break;
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            uint32_t len;
            if (!varLen(len) || len > t.size() - p)
                break;
            p += len;
            tick = at;
            continue;
        }
        // Program change and channel pressure carry one data byte, the other channel messages two.
        int dataBytes = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
        if (b >= 0xF0)
            dataBytes = b == 0xF2 ? 2 : b == 0xF1 || b == 0xF3 ? 1 : 0;
        if (t.size() - p < size_t(dataBytes))
            break;
        p += size_t(dataBytes);
        tick = at;
    }
    return tick;
}

}  // namespace

std::optional<MidiFileInfo> readMidiFileInfo(std::span<const uint8_t> bytes)
{
    MidiFileInfo info;
    // A RIFF "RMID" file carries the standard file as its "data" chunk.
    if (bytes.size() >= 20 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "RMID", 4) == 0) {
        size_t p = 12;
        while (p + 8 <= bytes.size()) {
            uint32_t size = le32(bytes.data() + p + 4);
            if (std::memcmp(bytes.data() + p, "data", 4) == 0) {
                info.offset = p + 8;
                break;
            }
            // The loop condition keeps p + 8 within the buffer, so this subtraction cannot wrap.
            if (size > bytes.size() - p - 8)
                return std::nullopt;
            p += 8 + size + (size & 1);
        }
    }
    // Without a "data" chunk the offset stays 0, and the "MThd" test then fails on "RIFF".
    std::span<const uint8_t> smf = bytes.subspan(std::min(info.offset, bytes.size()));
    if (smf.size() < 14 || std::memcmp(smf.data(), "MThd", 4) != 0 || be32(smf.data() + 4) < 6)
        return std::nullopt;
    info.format = be16(smf.data() + 8);
    info.tracks = be16(smf.data() + 10);
    uint16_t division = be16(smf.data() + 12);
    if (info.format > 2 || division == 0)
        return std::nullopt;
    std::multimap<uint64_t, uint32_t> tempos;
    uint64_t lastTick = 0;
    // The stored header length is used rather than a fixed 6, so longer headers are stepped over
    // whole.
    size_t p = 8 + be32(smf.data() + 4);
    for (uint16_t i = 0; i < info.tracks; ++i) {
        if (p > smf.size() || smf.size() - p < 8)
            return std::nullopt;
        uint32_t size = be32(smf.data() + p + 4);
        if (size > smf.size() - p - 8)
            return std::nullopt;
        if (std::memcmp(smf.data() + p, "MTrk", 4) == 0)
            lastTick = std::max(lastTick, walkTrack(smf.subspan(p + 8, size), tempos));
        p += 8 + size;
    }
    info.size = std::min(p, smf.size());
    if ((division & 0x8000) != 0) {
        // Time code: frames a second and ticks a frame.
        int fps = 256 - (division >> 8);
        int perFrame = division & 0xFF;
        // A division of 0xE728 gives 256 - 231 = 25 frames of 40 ticks, so 1000 ticks last one
        // second; tempo changes play no part.
        info.seconds = fps > 0 && perFrame > 0 ? double(lastTick) / (double(fps) * perFrame) : 0;
        return info;
    }
    // Ticks to seconds through the tempo in force over each stretch.
    double seconds = 0;
    uint64_t tick = 0;
    uint32_t tempo = defaultTempo;
    for (const auto& [at, next] : tempos) {
        // The map is ordered by tick, so later changes cannot affect the length either.
        if (at >= lastTick)
            break;
        // At 480 ticks a quarter note and tempo 500000, 960 ticks add 1 second. Changes on the
        // same tick add nothing between them, and the last one inserted stays in force.
        seconds += double(at - tick) * tempo / (1e6 * division);
        tick = at;
        tempo = next;
    }
    // The stretch from the last change used to the final event, or the whole piece at the default
    // tempo when there was none.
    seconds += double(lastTick - tick) * tempo / (1e6 * division);
    info.seconds = seconds;
    return info;
}

}  // namespace formats
