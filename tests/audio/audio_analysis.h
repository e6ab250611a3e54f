// Reading what the player's audio capture wrote, and measuring it: levels in
// decibels, pitch, where a sound starts, and jumps that would be heard as clicks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace audiotest {

constexpr int captureRate = 48000;

struct Capture {
    int rate = 0, channels = 0, formatTag = 0, bits = 0;
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// Reads a 32-bit float stereo WAV as the capture writes it; frames empty on any mismatch.
inline Capture readCapture(const std::filesystem::path& path)
{
    Capture c;
    std::string bytes = testsupport::readFile(path);
    size_t pos = 12;
    auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
    auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return c;
    while (pos + 8 <= bytes.size()) {
        std::string id = bytes.substr(pos, 4);
        uint32_t size = u32(pos + 4);
        if (id == "fmt ") {
            c.formatTag = u16(pos + 8);
            c.channels = u16(pos + 10);
            c.rate = int(u32(pos + 12));
            c.bits = u16(pos + 22);
        } else if (id == "data") {
            size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 8;
            c.left.resize(n);
            c.right.resize(n);
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(&c.left[i], bytes.data() + pos + 8 + i * 8, 4);
                std::memcpy(&c.right[i], bytes.data() + pos + 12 + i * 8, 4);
            }
            return c;
        }
        pos += 8 + size + (size & 1);
    }
    return c;
}

inline double rms(const std::vector<float>& s, size_t from, size_t count)
{
    double sum = 0;
    size_t end = std::min(s.size(), from + count);
    for (size_t i = from; i < end; ++i)
        sum += double(s[i]) * s[i];
    return end > from ? std::sqrt(sum / double(end - from)) : 0.0;
}

inline double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// First frame whose magnitude exceeds `threshold` on either side, from `from`; -1 when none.
inline long onset(const Capture& c, float threshold = 0.01f, size_t from = 0)
{
    for (size_t i = from; i < c.frames(); ++i)
        if (std::fabs(c.left[i]) > threshold || std::fabs(c.right[i]) > threshold)
            return long(i);
    return -1;
}

// Last frame above the threshold; -1 when none.
inline long lastSound(const Capture& c, float threshold = 0.01f)
{
    for (size_t i = c.frames(); i-- > 0;)
        if (std::fabs(c.left[i]) > threshold || std::fabs(c.right[i]) > threshold)
            return long(i);
    return -1;
}

// Pitch of a steady tone by its rising zero crossings, interpolated.
inline double frequency(const std::vector<float>& s, size_t from, size_t count, int rate = captureRate)
{
    double first = -1, last = -1;
    int crossings = 0;
    size_t end = std::min(s.size(), from + count);
    for (size_t i = from + 1; i < end; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / (last - first) : 0.0;
}

// The largest jump between neighbouring frames, relative to the largest jump
// a sine of the measured level and pitch can make: about 1 for a clean tone,
// well above for a click.
inline double worstJumpRatio(const std::vector<float>& s, size_t from, size_t count, double hz, double amplitude)
{
    double worst = 0;
    size_t end = std::min(s.size(), from + count);
    for (size_t i = from + 1; i < end; ++i)
        worst = std::max(worst, double(std::fabs(s[i] - s[i - 1])));
    double expected = amplitude * 2 * M_PI * hz / captureRate;
    return worst / expected;
}

// A mono or stereo 16-bit PCM WAV holding a sine (the same on every channel).
inline std::string sineWave(int rate, int channels, double hz, double seconds, double amplitude = 0.5, int bits = 16)
{
    size_t frames = size_t(seconds * rate);
    int bytesPer = bits / 8;
    std::string data;
    for (size_t i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2 * M_PI * hz * double(i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(char(uint8_t(std::lround(128 + v * 127))));
            } else {
                int16_t s = int16_t(std::lround(v * 32767));
                data.push_back(char(s & 0xFF));
                data.push_back(char((s >> 8) & 0xFF));
            }
        }
    }
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string fmt = le16(1) + le16(uint32_t(channels)) + le32(uint32_t(rate)) +
                      le32(uint32_t(rate * channels * bytesPer)) + le16(uint32_t(channels * bytesPer)) + le16(uint32_t(bits));
    std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(uint32_t(data.size())) + data;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

}  // namespace audiotest
