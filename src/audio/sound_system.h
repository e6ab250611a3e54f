// Wave sounds: short effects read whole from RIFF/WAVE files into memory and
// played on static voices of the mixer, once or looping, with a playback
// frequency, a volume and a pan of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "vm/handle_table.h"
#include "vm/subsystem.h"

namespace platform {
class ProgramPaths;
}  // namespace platform

namespace audio {

class SoundDevice;

// Playback frequencies: what a sound may be set to, and the cap of W@TEMPO.
constexpr uint32_t minFrequency = 100;
constexpr uint32_t maxTempoFrequency = 100000;

struct WaveSound {
    uint32_t self = 0;
    VoiceId voice = 0;
    std::shared_ptr<const SoundData> data;
    uint32_t frequency = 0;  // current playback frequency, Hz
    bool paused = false;     // set by W@PAUSE, cleared by W@LOAD and W@PLAY
    int volume = 0;          // attenuation, hundredths of a decibel, -10000..0
    int pan = 0;             // -10000 (left) .. 10000 (right)
};

struct SoundSystem : vm::Subsystem {
    // `paths` resolves the names of sound files (null: names are taken as
    // host paths).
    SoundSystem(vm::HandleTable& handles, std::shared_ptr<SoundDevice> device, platform::ProgramPaths* paths = nullptr);
    ~SoundSystem() override;  // releases every sound still loaded

    vm::HandleTable& handles;
    std::shared_ptr<SoundDevice> device;
    platform::ProgramPaths* paths;
    std::vector<std::unique_ptr<WaveSound>> sounds;
};


enum class LoadStatus { Loaded, NotWave, Unplayable };

// W@LOAD's work on a file's bytes: a new sound with its handle, or why not
// (NotWave: the walk failed; Unplayable: a layout the player cannot play).
LoadStatus loadWaveSound(SoundSystem& system, const std::vector<uint8_t>& file, uint32_t& handle);
WaveSound* findWaveSound(SoundSystem& system, uint32_t handle);
void releaseWaveSound(SoundSystem& system, uint32_t handle);

// Play from the start, or resume after W@PAUSE.
void playWaveSound(SoundSystem& system, WaveSound& sound, bool loop);
void stopWaveSound(SoundSystem& system, WaveSound& sound);
void pauseWaveSound(SoundSystem& system, WaveSound& sound);

// W@TEMPO: the frequency a factor gives from `current` (Hz): a factor of 0 or
// less gives the file's rate back, others scale the current frequency,
// truncated, capped at 100000 Hz. A result below 100 Hz is refused: the
// frequency stays (the return value is then `current`).
uint32_t tempoFrequency(uint32_t current, uint32_t fileRate, float factor);
void setWaveTempo(SoundSystem& system, WaveSound& sound, float factor);
// Volume 0..10000 (clamped) above -100 dB; pan -10000..10000 (clamped).
void setWaveVolume(SoundSystem& system, WaveSound& sound, int32_t volume);
void setWavePan(SoundSystem& system, WaveSound& sound, int32_t pan);

}  // namespace audio
