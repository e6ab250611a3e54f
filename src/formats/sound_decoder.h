// Decoders of music files: frames of a piece read one after another, as
// 32-bit float samples with the channels interleaved. Which library reads a
// file is decided by its content, not its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace formats {

// Used on one thread at a time: made on one, then read on another.
class SoundDecoder {
public:
    virtual ~SoundDecoder() = default;
    virtual int channels() const = 0;    // 1 or 2
    virtual double rate() const = 0;     // frames per second
    virtual int64_t length() const = 0;  // frames in the piece
    // Moves to a frame; false when the decoder cannot.
    virtual bool seek(int64_t frame) = 0;
    // Up to n frames into out; 0 at the end, -1 when decoding failed.
    virtual long decode(float* out, size_t n) = 0;
};

// Rate at which synthesised music (MIDI, tracker modules) is rendered.
constexpr double synthRate = 48000;

// What decoders may need besides the file.
struct SoundDecoderOptions {
    std::string soundFont;  // GM soundfont for MIDI files; empty: none can be played
};

// A decoder for a whole file by its host path: standard MIDI and RMID files
// through the synthesiser, tracker modules (MOD, XM, S3M, IT...) through the
// module player, everything else libsndfile reads (WAV, FLAC, Ogg Vorbis,
// Opus, MP3...). Null when nothing reads it.
std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path, const SoundDecoderOptions& options);

// The three families, for tests and the CD folder (which reads only sampled audio).
std::unique_ptr<SoundDecoder> openSampledDecoder(const std::string& path);
std::unique_ptr<SoundDecoder> openMidiDecoder(const std::string& path, const std::string& soundFont);
std::unique_ptr<SoundDecoder> openModuleDecoder(const std::string& path);

}  // namespace formats
