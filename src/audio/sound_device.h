// The sound output shared by wave sounds, music and CD audio: the mixer, the
// audio output that pulls it, and the capture of the test contract. Opened by
// the first command that makes a sound (or at once when a capture is asked
// for, so that the recording starts with the run); closed when the last of
// the three subsystems lets it go.
//
// Without a device (headless runs, or a host without sound) the null sink
// takes the device's place and consumes the mix in real time, so that sounds
// end, loop and report positions exactly as they would on a device.
#pragma once

#include <memory>
#include <string>

#include "audio/mixer.h"
#include "platform/audio/audio_output.h"

namespace audio {

class AudioCapture;
class StreamFeeder;

class SoundDevice final : public platform::AudioRenderer {
public:
    SoundDevice(bool headless, std::string capturePath);
    ~SoundDevice() override;

    // Starts the output if it has not started. Always succeeds: the null
    // sink stands in for a missing device.
    void open();
    Mixer& mixer() { return mixer_; }
    // The decoder thread of streamed voices, started on first use.
    StreamFeeder& feeder();
    int bufferFrames() const;

    void render(float* interleaved, int frames) override;

private:
    bool headless_;
    std::string capturePath_;
    Mixer mixer_;
    std::unique_ptr<StreamFeeder> feeder_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<platform::AudioOutput> output_;
};


}  // namespace audio
