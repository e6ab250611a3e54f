/*
 * Decodes wave files into sounds that each own one mixer voice and one handle, and forwards play,
 * pause, tempo, volume and pan to that voice. The system's list owns the sounds, while the handle
 * table is given plain pointers to them, so voice, handle and list entry have to go together. Each
 * sound also keeps its paused flag, frequency, volume and pan, which later calls build on.
 */
#include "audio/sound_system.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_device.h"
#include "formats/wave_file.h"

namespace audio {

SoundSystem::SoundSystem(vm::HandleTable& handles, std::shared_ptr<SoundDevice> device,
                         platform::ProgramPaths* paths)
    : handles(handles), device(std::move(device)), paths(paths)
{
}

SoundSystem::~SoundSystem()
{
    // The handles go first, while the sounds they point to still exist; the list is destroyed
    // after this body.
    for (auto& s : sounds) {
        device->mixer().removeVoice(s->voice);
        handles.remove(s->self);
    }
}

LoadStatus loadWaveSound(SoundSystem& system, const std::vector<uint8_t>& file, uint32_t& handle)
{
    handle = 0;
    formats::WaveWalk walk = formats::walkWaveFile(file);
    if (walk.status != formats::WaveWalkStatus::Ok)
        return LoadStatus::NotWave;
    formats::WaveSamples samples;
    if (!formats::decodeWaveSamples(walk, file, samples))
        return LoadStatus::Unplayable;
    auto data = std::make_shared<SoundData>();
    data->channels = samples.channels;
    data->rate = samples.sampleRate;
    data->frames = std::move(samples.frames);

    // The output starts only once the samples are decoded, so a file that is refused above does
    // not open the device.
    system.device->open();
    auto sound = std::make_unique<WaveSound>();
    sound->data = data;
    sound->frequency = data->rate;
    sound->voice = system.device->mixer().addSoundVoice(data, data->rate);
    if (sound->voice == 0)
        return LoadStatus::Unplayable;
    // The table gets the address of the heap object, which stays the same when the owning pointer
    // moves into the list below.
    sound->self = system.handles.add(vm::HandleKind::WaveSound, sound.get());
    if (sound->self == 0) {
        // The sound is not in the list yet, so nothing else would remove its voice.
        system.device->mixer().removeVoice(sound->voice);
        return LoadStatus::Unplayable;
    }
    handle = sound->self;
    system.sounds.push_back(std::move(sound));
    return LoadStatus::Loaded;
}

WaveSound* findWaveSound(SoundSystem& system, uint32_t handle)
{
    return system.handles.findAs<WaveSound>(handle, vm::HandleKind::WaveSound);
}

void releaseWaveSound(SoundSystem& system, uint32_t handle)
{
    auto it = std::find_if(system.sounds.begin(), system.sounds.end(), [&](const auto& s) { return s->self == handle; });
    if (it == system.sounds.end())
        return;
    system.device->mixer().removeVoice((*it)->voice);
    system.handles.remove(handle);
    system.sounds.erase(it);
}

void playWaveSound(SoundSystem& system, WaveSound& sound, bool loop)
{
    Mixer& mixer = system.device->mixer();
    // Only the flag decides between resuming and starting over. Stopping does not clear it, so
    // pause, stop, play still takes the resume branch.
    if (sound.paused)
        mixer.resume(sound.voice, loop);
    else
        mixer.play(sound.voice, 0, loop);
    sound.paused = false;
}

void stopWaveSound(SoundSystem& system, WaveSound& sound) { system.device->mixer().stop(sound.voice); }

void pauseWaveSound(SoundSystem& system, WaveSound& sound)
{
    system.device->mixer().pause(sound.voice);
    sound.paused = true;
}

uint32_t tempoFrequency(uint32_t current, uint32_t fileRate, float factor)
{
    if (std::isnan(factor))
        return current;  // no frequency comes of it; the sound keeps its own
    if (factor <= 0.0f)
        return fileRate;
    // The product is truncated toward zero; the cap applies before anything
    // is refused, so a huge factor lands on the cap.
    double scaled = double(current) * double(factor);
    // Compared as a double, since converting a value beyond the range of uint32_t is undefined.
    // From 44100 Hz a factor of 3 gives 132300, which becomes 100000; from 150 Hz a factor of 0.5
    // gives 75, which is refused, so 150 stays.
    if (scaled >= double(maxTempoFrequency))
        return maxTempoFrequency;
    uint32_t next = uint32_t(scaled);
    return next < minFrequency ? current : next;
}

void setWaveTempo(SoundSystem& system, WaveSound& sound, float factor)
{
    uint32_t next = tempoFrequency(sound.frequency, sound.data->rate, factor);
    if (next == sound.frequency)
        return;
    // The new frequency is kept only if the mixer took it, so the next factor scales the rate
    // really in use.
    if (system.device->mixer().setRate(sound.voice, next))
        sound.frequency = next;
}

void setWaveVolume(SoundSystem& system, WaveSound& sound, int32_t volume)
{
    // Shifts the range to an attenuation: 10000 becomes 0, 7500 becomes -2500 (-25 dB) and 0
    // becomes -10000. The mixer takes volume and pan together, so the stored pan is sent again.
    sound.volume = std::clamp(volume, 0, 10000) - 10000;
    system.device->mixer().setGain(sound.voice, sound.volume, sound.pan);
}

void setWavePan(SoundSystem& system, WaveSound& sound, int32_t pan)
{
    sound.pan = std::clamp(pan, -10000, 10000);
    system.device->mixer().setGain(sound.voice, sound.volume, sound.pan);
}

}  // namespace audio
