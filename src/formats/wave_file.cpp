#include "formats/wave_file.h"

#include <cmath>
#include <cstring>

namespace formats {

namespace {

constexpr uint32_t minRate = 100;
constexpr uint32_t maxRate = 200000;
constexpr int maxChannels = 8;

// A forward reader over the file's bytes that fails the way a stream does:
// a read past the end yields nothing and leaves the position at the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool tag(const char (&expected)[5])
    {
        if (bytes_.size() - pos_ < 4 || pos_ > bytes_.size()) {
            pos_ = bytes_.size();
            return false;
        }
        bool same = std::memcmp(bytes_.data() + pos_, expected, 4) == 0;
        pos_ += 4;
        return same;
    }
    bool u32(uint32_t& v)
    {
        if (pos_ > bytes_.size() || bytes_.size() - pos_ < 4) {
            pos_ = bytes_.size();
            return false;
        }
        const uint8_t* p = bytes_.data() + pos_;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    // Skips `n` bytes; may go past the end, as a seek does.
    void skip(uint64_t n) { pos_ = n > bytes_.size() ? bytes_.size() + 1 : std::min<uint64_t>(pos_ + n, bytes_.size() + 1); }
    // A writer that pads chunks to even sizes leaves one zero byte after an
    // odd-sized chunk; a chunk identifier never starts with zero.
    void skipPadAfter(uint32_t chunkSize)
    {
        if ((chunkSize & 1) != 0 && pos_ < bytes_.size() && bytes_[pos_] == 0)
            ++pos_;
    }
    bool atEnd() const { return pos_ >= bytes_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

enum class SampleKind { None, Int, Float };

// What the samples are, from the format tag (and the extensible sub-format).
SampleKind sampleKind(const WaveFormat& f)
{
    if (f.formatTag == waveFormatPcm)
        return (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.channels <= 2 ? SampleKind::Int : SampleKind::None;
    if (f.formatTag == waveFormatFloat)
        return (f.bitsPerSample == 32 || f.bitsPerSample == 64) && f.channels <= 2 ? SampleKind::Float : SampleKind::None;
    if (f.formatTag != waveFormatExtensible || f.extra.size() < 24)
        return SampleKind::None;
    // The sub-format GUID: its first two bytes are a plain format tag, the
    // rest the fixed tail every audio sub-format shares.
    static const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const uint8_t* guid = f.extra.data() + 8;
    if (std::memcmp(guid + 2, guidTail, sizeof guidTail) != 0)
        return SampleKind::None;
    uint16_t sub = le16(guid);
    if (sub == waveFormatPcm && f.bitsPerSample % 8 == 0 && f.bitsPerSample >= 8 && f.bitsPerSample <= 32)
        return SampleKind::Int;
    if (sub == waveFormatFloat && (f.bitsPerSample == 32 || f.bitsPerSample == 64))
        return SampleKind::Float;
    return SampleKind::None;
}

float readSample(const uint8_t* p, int bytes, SampleKind kind)
{
    if (kind == SampleKind::Float) {
        if (bytes == 4) {
            float f;
            std::memcpy(&f, p, 4);
            return std::isfinite(f) ? f : 0.0f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return std::isfinite(d) ? float(d) : 0.0f;
    }
    switch (bytes) {
    case 1: return (float(p[0]) - 128.0f) / 128.0f;  // 8-bit samples are unsigned
    case 2: return float(int16_t(le16(p))) / 32768.0f;
    case 3: return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24)) / 2147483648.0f;
    default: return float(int32_t(le32(p))) / 2147483648.0f;
    }
}

// Layouts wider than stereo are folded: front pair as is, centre and the
// rear and side pairs into both sides at -3 dB, the low-frequency channel left out.
void foldToStereo(const float* in, int channels, float& left, float& right)
{
    constexpr float minus3dB = 0.70710678f;
    left = in[0];
    right = in[1];
    if (channels > 2) {
        left += minus3dB * in[2];
        right += minus3dB * in[2];
    }
    for (int c = 4; c + 1 < channels; c += 2) {
        left += minus3dB * in[c];
        right += minus3dB * in[c + 1];
    }
}

}  // namespace

WaveWalk walkWaveFile(std::span<const uint8_t> bytes)
{
    WaveWalk walk;
    ByteReader in(bytes);
    uint32_t riffSize = 0, fmtSize = 0;
    if (!in.tag("RIFF") || !in.u32(riffSize) || !in.tag("WAVE") || !in.tag("fmt ") || !in.u32(fmtSize))
        return walk;
    // A format chunk too short for the description is no wave file.
    if (fmtSize < 16 || in.left() < 16)
        return walk;
    const uint8_t* f = bytes.data() + in.pos();
    WaveFormat& format = walk.format;
    format.formatTag = le16(f);
    format.channels = le16(f + 2);
    format.samplesPerSec = le32(f + 4);
    format.avgBytesPerSec = le32(f + 8);
    format.blockAlign = le16(f + 12);
    format.bitsPerSample = le16(f + 14);
    size_t extraBytes = std::min<size_t>(fmtSize - 16, in.left() - 16);
    format.extra.assign(f + 16, f + 16 + std::min<size_t>(extraBytes, 64));
    in.skip(fmtSize);
    in.skipPadAfter(fmtSize);
    for (;;) {
        if (in.atEnd())
            return walk;
        bool isData = in.tag("data");
        if (in.pos() > bytes.size())
            return walk;
        uint32_t size = 0;
        if (isData) {
            in.u32(size);
            walk.status = WaveWalkStatus::Ok;
            walk.declaredBytes = size;
            walk.dataOffset = in.pos();
            walk.dataBytes = std::min<size_t>(size, in.left());
            return walk;
        }
        if (!in.u32(size))
            return walk;
        in.skip(size);
        in.skipPadAfter(size);
    }
}

bool decodeWaveSamples(const WaveWalk& walk, std::span<const uint8_t> bytes, WaveSamples& out)
{
    const WaveFormat& f = walk.format;
    SampleKind kind = sampleKind(f);
    if (kind == SampleKind::None || f.channels < 1 || f.channels > maxChannels)
        return false;
    if (f.samplesPerSec < minRate || f.samplesPerSec > maxRate)
        return false;
    int sampleBytes = f.bitsPerSample / 8;
    if (f.blockAlign != f.channels * sampleBytes)
        return false;
    if (walk.status != WaveWalkStatus::Ok || walk.dataOffset > bytes.size())
        return false;
    size_t frames = std::min(walk.dataBytes, bytes.size() - walk.dataOffset) / f.blockAlign;
    if (frames == 0)
        return false;
    out.channels = f.channels > 2 ? 2 : f.channels;
    out.sampleRate = f.samplesPerSec;
    out.frames.resize(frames * size_t(out.channels));
    const uint8_t* p = bytes.data() + walk.dataOffset;
    float wide[maxChannels];
    for (size_t i = 0; i < frames; ++i, p += f.blockAlign) {
        if (f.channels <= 2) {
            for (int c = 0; c < f.channels; ++c)
                out.frames[i * f.channels + c] = readSample(p + c * sampleBytes, sampleBytes, kind);
            continue;
        }
        for (int c = 0; c < f.channels; ++c)
            wide[c] = readSample(p + c * sampleBytes, sampleBytes, kind);
        foldToStereo(wide, f.channels, out.frames[i * 2], out.frames[i * 2 + 1]);
    }
    return true;
}

std::vector<uint8_t> floatWaveHeader(uint32_t sampleRate, int channels, uint64_t frames)
{
    // Sizes past what RIFF can hold are written as the largest it can.
    uint64_t dataBytes = frames * uint64_t(channels) * 4;
    uint32_t data32 = dataBytes > 0xFFFFFFFFull - 50 ? uint32_t(0xFFFFFFFFull - 50) : uint32_t(dataBytes);
    std::vector<uint8_t> h;
    putTag(h, "RIFF");
    put32(h, 50 + data32);
    putTag(h, "WAVE");
    putTag(h, "fmt ");
    put32(h, 18);
    put16(h, waveFormatFloat);
    put16(h, uint32_t(channels));
    put32(h, sampleRate);
    put32(h, sampleRate * uint32_t(channels) * 4);
    put16(h, uint32_t(channels) * 4);
    put16(h, 32);
    put16(h, 0);
    putTag(h, "fact");
    put32(h, 4);
    put32(h, uint32_t(std::min<uint64_t>(frames, 0xFFFFFFFFull)));
    putTag(h, "data");
    put32(h, data32);
    return h;
}

}  // namespace formats
