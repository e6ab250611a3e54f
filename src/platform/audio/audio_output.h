// The one audio output: a stream of 32-bit float stereo frames at 48 000 Hz
// pulled from the player's mixer on a thread the output owns. Two
// implementations: the SDL device (which follows the default device when the
// one in use goes away) and the null sink of headless runs, which consumes
// frames at the same real-time pace without a device.
#pragma once

#include <memory>
#include <string>

namespace platform {

constexpr int audioRate = 48000;
constexpr int audioChannels = 2;

// What the output pulls from. render is called on the output's thread, one
// call at a time, and must fill `frames` interleaved stereo frames without
// blocking.
class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    virtual void render(float* interleaved, int frames) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;  // stops pulling before it returns
    // Frames per pull: the output's own latency.
    virtual int bufferFrames() const = 0;
    // A name for messages ("null sink", the device's name).
    virtual std::string describe() const = 0;
    // Times the device was lost and opened again.
    virtual int reopenCount() const = 0;
};

// The default device; null when the host has no audio device at all.
std::unique_ptr<AudioOutput> openDeviceOutput(AudioRenderer& renderer);
// Real-time pacing without a device, `bufferFrames` frames per pull.
std::unique_ptr<AudioOutput> openNullOutput(AudioRenderer& renderer, int bufferFrames = 480);

}  // namespace platform
