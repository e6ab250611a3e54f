// The player's one mixer: any number of voices summed into 48 000 Hz float
// stereo. A voice plays either sample data held in memory (a wave sound) or
// a StreamBuffer a decoder fills (music, CD tracks), at its own rate through
// its own resampler, with volume and pan in hundredths of a decibel.
//
// Two sides. The command side (the thread that runs the program) calls the
// public functions; they only post a change and return. The mixer side is
// render(), called by the audio output's thread; it takes the posted changes
// when it can without waiting, and publishes each voice's position and
// state in atomics the command side reads. Objects the mixer is done with
// (voices, resamplers) come back to the command side to be freed, so the
// mixer thread never frees memory.
//
// Every change is ramped over rampFrames: gains glide, a voice that stops,
// pauses or restarts fades its old sound out while the new one starts, a
// resumed voice fades in, and a rate change crossfades between resamplers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/resampler.h"
#include "audio/stream_buffer.h"
#include "platform/audio/audio_output.h"

namespace audio {

constexpr int mixRate = platform::audioRate;
constexpr int rampFrames = mixRate / 200;  // 5 ms

// Sample data of a wave sound, read-only once made.
struct SoundData {
    int channels = 1;       // 1 or 2
    uint32_t rate = 0;      // the file's own rate, Hz
    std::vector<float> frames;
    int64_t frameCount() const { return int64_t(frames.size() / size_t(channels)); }
};

using VoiceId = uint32_t;

enum class VoiceState : int { Stopped = 0, Playing = 1, Paused = 2 };

// Linear gains of a volume and a pan (or balance) in hundredths of a
// decibel: volume -10000..0 attenuates both sides, a negative pan the right
// side by its size, a positive pan the left. A total of -10000 or below is
// silence.
struct StereoGain {
    float left = 1, right = 1;
};
StereoGain gainForVolumePan(int volume, int pan);

class Mixer final : public platform::AudioRenderer {
public:
    Mixer();
    ~Mixer() override;

    // --- Command side ---
    // A voice at `rate` Hz; 0 when no resampler can be made for that rate.
    VoiceId addSoundVoice(std::shared_ptr<const SoundData> data, double rate);
    // A streamed voice; at its end it keeps its end position (a sound goes
    // back to 0). `rate` is the stream's frames per second.
    VoiceId addStreamVoice(std::shared_ptr<StreamBuffer> stream, double rate);
    void removeVoice(VoiceId id);

    // Plays from `position` (frames); a stream voice needs the epoch of the
    // seek that brought its frames there. loop: a sound starts over at its end.
    void play(VoiceId id, int64_t position, bool loop, uint32_t epoch = 0);
    // Plays on from where the voice stopped or paused.
    void resume(VoiceId id, bool loop);
    void pause(VoiceId id);
    // Stops and goes back to position 0 (a stream voice to the frames of
    // `epoch`, the seek that brings its stream back there).
    void stop(VoiceId id, uint32_t epoch = 0);
    // A new playback rate in Hz; false when no resampler can be made for it.
    bool setRate(VoiceId id, double rate);
    void setGain(VoiceId id, int volume, int pan);

    // What the mixer last published for a voice.
    VoiceState state(VoiceId id) const;
    int64_t position(VoiceId id) const;
    // Frames the mixer has rendered since it was made.
    uint64_t framesRendered() const { return rendered_.load(std::memory_order_acquire); }

    // Frees what the mixer has handed back; called by every command-side
    // function, and by owners now and then.
    void collect();

    // --- Mixer side ---
    void render(float* interleaved, int frames) override;

    struct Voice;
    struct Message;

private:
    Voice* find(VoiceId id) const;
    void post(const Message& message);
    void takeMessages();
    void apply(const Message& message);
    void mixVoice(Voice& voice, float* out, int frames);

    // Command side.
    std::unordered_map<VoiceId, Voice*> voices_;
    VoiceId nextId_ = 1;

    // Shared, under lock_ (the mixer only ever tries it).
    std::mutex lock_;
    std::vector<Message> pending_;
    std::vector<Voice*> retiredVoices_;
    std::vector<Resampler*> retiredResamplers_;

    // Mixer side.
    std::vector<Message> taking_;
    std::vector<Voice*> live_;
    std::vector<Voice*> doneVoices_;
    std::vector<Resampler*> doneResamplers_;
    std::vector<float> scratch_, feed_, discard_;
    std::atomic<uint64_t> rendered_{0};
};

}  // namespace audio
