// RIFF/WAVE files as sound effects read them: the walk over the chunks that
// finds the format description and the sample data, the sample layouts the
// player can play, and the header of the float files the player writes.
// Pure functions over bytes; nothing here touches a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

constexpr uint16_t waveFormatPcm = 0x0001;
constexpr uint16_t waveFormatFloat = 0x0003;
constexpr uint16_t waveFormatExtensible = 0xFFFE;

// The 16-byte format description, plus whatever the format chunk holds after
// it (the extensible layout keeps its sub-format there).
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;
};

enum class WaveWalkStatus {
    Ok,
    NotWave,  // no RIFF/WAVE magic, the format chunk not first, or no data chunk before the end
};

struct WaveWalk {
    WaveWalkStatus status = WaveWalkStatus::NotWave;
    WaveFormat format;
    size_t dataOffset = 0;      // where the sample bytes start
    size_t dataBytes = 0;       // sample bytes present (the declared size, cut at the end of the file)
    uint32_t declaredBytes = 0; // the data chunk's size as stored
};

// Walks a whole file: "RIFF", a size, "WAVE", then the format chunk first,
// then chunks up to "data". Chunk sizes are taken as stored; after an
// odd-sized chunk one zero pad byte is skipped when it is there, so the
// unpadded files older writers made and standard padded files both load.
WaveWalk walkWaveFile(std::span<const uint8_t> bytes);

// Sample data converted for mixing: 32-bit float frames, channels interleaved.
struct WaveSamples {
    int channels = 0;        // 1 or 2 (wider extensible layouts are folded to 2)
    uint32_t sampleRate = 0;
    std::vector<float> frames;
    size_t frameCount() const { return channels > 0 ? frames.size() / size_t(channels) : 0; }
};

// Converts the data of a walked file. False when the layout is not one the
// player plays: PCM of 8 or 16 bits in one or two channels (what sound
// effects have always accepted), and as extensions 32-bit float and the
// extensible layout's PCM (8..32 bits) and float, up to 8 channels; a block
// alignment that disagrees with the layout, a rate outside 100..200000 Hz or
// no whole frame of data is refused as well. A trailing partial frame is dropped.
bool decodeWaveSamples(const WaveWalk& walk, std::span<const uint8_t> bytes, WaveSamples& out);

// The 58-byte header of a 32-bit float WAV (format chunk of 18 bytes, a fact
// chunk, then the data chunk) holding `frames` frames.
std::vector<uint8_t> floatWaveHeader(uint32_t sampleRate, int channels, uint64_t frames);

}  // namespace formats
