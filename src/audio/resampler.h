// One band-limited rate converter for one voice (libsoxr, high quality:
// better than -120 dB of images and aliasing at the rates games use, and
// cheaper per frame than the sinc converters of libsamplerate at a similar
// level; bench/sound_bench.cpp holds the comparison).
//
// Created on the command side (making one designs its filter, which takes
// a fraction of a millisecond) and then used only by the mixer thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct soxr;

namespace audio {

class Resampler {
public:
    // Converts `channels` interleaved channels from inRate to outRate Hz.
    // Null when the library refuses the rates.
    static std::unique_ptr<Resampler> create(double inRate, double outRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Feeds up to inFrames and writes up to outFrames; returns the frames
    // written and sets `used` to the frames taken.
    size_t process(const float* in, size_t inFrames, size_t& used, float* out, size_t outFrames);

    // Input frames the converter holds back before an input frame shows in
    // its output (its filter's delay, in input frames).
    double delayInputFrames() const { return delayIn_; }
    double inRate() const { return inRate_; }
    double outRate() const { return outRate_; }
    int channels() const { return channels_; }
    // Frames fed and produced since creation: output frame k stands for
    // input time k * inRate / outRate.
    uint64_t framesIn() const { return framesIn_; }
    uint64_t framesOut() const { return framesOut_; }

private:
    Resampler() = default;
    ::soxr* soxr_ = nullptr;
    double inRate_ = 0, outRate_ = 0, delayIn_ = 0;
    int channels_ = 0;
    uint64_t framesIn_ = 0, framesOut_ = 0;
};

}  // namespace audio
