// Standard MIDI files (also wrapped in a RIFF "RMID" file): where the
// sequence data is and how long the piece lasts, from its tempo map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace formats {

struct MidiFileInfo {
    size_t offset = 0;      // where the "MThd" chunk starts
    size_t size = 0;        // bytes of the standard MIDI file from there
    uint16_t format = 0;    // 0, 1 or 2
    uint16_t tracks = 0;
    double seconds = 0;     // time of the last event of any track
};

// nullopt when the bytes are no MIDI file (no header, a broken header or a
// track chunk that runs past the end). Tracks are read up to their end
// event or their end; a damaged event ends its track.
std::optional<MidiFileInfo> readMidiFileInfo(std::span<const uint8_t> bytes);

}  // namespace formats
