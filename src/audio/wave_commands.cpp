#include "audio/wave_commands.h"

#include "audio/sound_files.h"
#include "audio/sound_system.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace audio {

using vm::ErrorCode;
using vm::VmContext;

namespace {


// The sound argument 0 names, or null after reporting error 660 (also when
// the player has no sound subsystem: no handle can name a sound then).
WaveSound* soundArg(VmContext& vm)
{
    SoundSystem* system = vm.subsystem<audio::SoundSystem>();
    WaveSound* sound = system != nullptr ? findWaveSound(*system, vm.argWord(0)) : nullptr;
    if (sound == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return sound;
}

SoundSystem& sounds(VmContext& vm) { return *vm.subsystem<audio::SoundSystem>(); }

platform::ProgramPaths* programPaths(VmContext& vm)
{
    SoundSystem* system = vm.subsystem<audio::SoundSystem>();
    return system != nullptr ? system->paths : nullptr;
}

}  // namespace

// W@LOAD: a sound from a RIFF/WAVE file, held whole in memory.
uint32_t cmdWLoad(VmContext& vm)
{
    SoundSystem* system = vm.subsystem<audio::SoundSystem>();
    if (system == nullptr)
        return 0;  // no sound device: the run ends without a message, as it always has
    if (vm.argIsAbsent(0)) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    std::optional<std::string> path = soundFilePath(programPaths(vm), vm.argText(0));
    std::optional<std::vector<uint8_t>> bytes = path ? readSoundFile(*path) : std::nullopt;
    if (!bytes) {
        vm.reportError(ErrorCode::FileNotFound);
        return 0;
    }
    uint32_t handle = 0;
    switch (loadWaveSound(*system, *bytes, handle)) {
    case LoadStatus::Loaded: return handle;
    case LoadStatus::NotWave: vm.reportError(ErrorCode::BadFileFormat); return 0;
    case LoadStatus::Unplayable: vm.reportError(ErrorCode::Failed); return 0;
    }
    return 0;
}

// W@PLAY: from the start, or on from where W@PAUSE left it; loop nonzero repeats.
uint32_t cmdWPlay(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    playWaveSound(sounds(vm), *sound, vm.argInt(1) != 0);
    return 1;
}

// W@RELEASE: stops the sound and frees it; its handle is invalid from now on.
uint32_t cmdWRelease(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    releaseWaveSound(sounds(vm), sound->self);
    return 1;
}

// W@STOP: stops and rewinds; the paused flag stays as it was.
uint32_t cmdWStop(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    stopWaveSound(sounds(vm), *sound);
    return 1;
}

// W@PAUSE: stops where it is; the next W@PLAY goes on from there.
uint32_t cmdWPause(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    pauseWaveSound(sounds(vm), *sound);
    return 1;
}

// W@TEMPO: scales the current frequency (calls compound); 0 or less restores
// the file's rate. A frequency that cannot be set is ignored: never an error.
uint32_t cmdWTempo(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    setWaveTempo(sounds(vm), *sound, vm.argFloat(1));
    return 1;
}

// W@VOL: 0..10000 (clamped), hundredths of a decibel above -100 dB.
uint32_t cmdWVol(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    setWaveVolume(sounds(vm), *sound, vm.argInt(1));
    return 1;
}

// W@PAN: -10000 (left) .. 10000 (right), clamped.
uint32_t cmdWPan(VmContext& vm)
{
    WaveSound* sound = soundArg(vm);
    if (sound == nullptr)
        return 0;
    setWavePan(sounds(vm), *sound, vm.argInt(1));
    return 1;
}

std::span<const vm::CommandBinding> waveCommands()
{
    static constexpr vm::CommandBinder bind{vm::CommandFamily::Wave};
    static constexpr vm::CommandBinding bindings[] = {
        bind("W@LOAD", cmdWLoad), bind("W@PLAY", cmdWPlay), bind("W@RELEASE", cmdWRelease),
        bind("W@STOP", cmdWStop), bind("W@PAUSE", cmdWPause), bind("W@TEMPO", cmdWTempo), bind("W@VOL", cmdWVol),
        bind("W@PAN", cmdWPan),
    };
    static_assert(vm::eachCommandOnce(bindings));
    return bindings;
}

}  // namespace audio
