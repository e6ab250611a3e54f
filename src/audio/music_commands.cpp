#include "audio/music_commands.h"

#include "audio/music_list.h"
#include "audio/sound_files.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace audio {

using vm::ErrorCode;
using vm::VmContext;

namespace {

// M@RTIME and M@LTIME end the program on this value.
constexpr uint32_t timeFailure = vm::failureValueOf("M@RTIME");
static_assert(timeFailure == vm::failureValueOf("M@LTIME"));
constexpr int64_t unitsPerHundredth = 100000;  // 100-ns units in 1/100 s

// The piece argument 0 names, or null after reporting error 660.
MusicStream* pieceArg(VmContext& vm)
{
    MusicList* list = vm.subsystem<audio::MusicList>();
    MusicStream* piece = list != nullptr ? findMusic(*list, vm.argWord(0)) : nullptr;
    if (piece == nullptr)
        vm.reportError(ErrorCode::BadParameter);
    return piece;
}

MusicList& music(VmContext& vm) { return *vm.subsystem<audio::MusicList>(); }

platform::ProgramPaths* programPaths(VmContext& vm)
{
    MusicList* list = vm.subsystem<audio::MusicList>();
    return list != nullptr ? list->paths : nullptr;
}

}  // namespace

// M@LOAD: a piece from a music file of any format a decoder reads.
uint32_t cmdMLoad(VmContext& vm)
{
    MusicList* list = vm.subsystem<audio::MusicList>();
    if (vm.argIsAbsent(0) || list == nullptr) {
        vm.reportError(ErrorCode::BadParameter);
        return 0;
    }
    // The file must open; what it holds is the decoders' business.
    std::optional<std::string> path = soundFilePath(programPaths(vm), vm.argText(0));
    if (!path || !canOpenSoundFile(*path)) {
        vm.reportError(ErrorCode::FileNotFound);
        return 0;
    }
    bool unplayable = false;
    uint32_t handle = loadMusic(*list, *path, unplayable);
    if (handle == 0)
        vm.reportError(unplayable ? ErrorCode::Failed : ErrorCode::FileReadFailed);
    return handle;
}

// M@PLAY: from the start (also after the end), or on after M@PAUSE.
uint32_t cmdMPlay(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    playMusic(music(vm), *piece);
    return 1;
}

// M@PAUSE: stops where it is; M@PLAY goes on from there.
uint32_t cmdMPause(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    pauseMusic(music(vm), *piece);
    return 1;
}

// M@STOP: stops and rewinds; the paused flag stays as it was.
uint32_t cmdMStop(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    stopMusic(music(vm), *piece);
    return 1;
}

// M@RELEASE: stops the piece and frees it.
uint32_t cmdMRelease(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    releaseMusic(music(vm), piece->self);
    return 1;
}

// M@TEMPO: an absolute rate, speed and pitch together; 0 means 1.
uint32_t cmdMTempo(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    if (!setMusicRate(music(vm), *piece, vm.argFloat(1))) {
        vm.reportError(ErrorCode::Failed);
        return 0;
    }
    return 1;
}

// M@RTIME: time still to play in 1/100 s; 0 at the end until rewound.
uint32_t cmdMRTime(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return timeFailure;
    int64_t left = musicLength100ns(*piece) - musicPosition100ns(music(vm), *piece);
    return uint32_t(int32_t(left / unitsPerHundredth));
}

// M@VOL: 0..10000 (clamped), hundredths of a decibel above -100 dB.
uint32_t cmdMVol(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    setMusicVolume(music(vm), *piece, vm.argInt(1));
    return 1;
}

// M@PAN: balance -10000 (left) .. 10000 (right), clamped.
uint32_t cmdMPan(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return 0;
    setMusicBalance(music(vm), *piece, vm.argInt(1));
    return 1;
}

// M@LTIME: the length (stop position) in 1/100 s.
uint32_t cmdMLTime(VmContext& vm)
{
    MusicStream* piece = pieceArg(vm);
    if (piece == nullptr)
        return timeFailure;
    return uint32_t(int32_t(musicLength100ns(*piece) / unitsPerHundredth));
}

std::span<const vm::CommandBinding> musicCommands()
{
    static constexpr vm::CommandBinder bind{vm::CommandFamily::Music};
    static constexpr vm::CommandBinding bindings[] = {
        bind("M@LOAD", cmdMLoad), bind("M@PLAY", cmdMPlay), bind("M@PAUSE", cmdMPause), bind("M@STOP", cmdMStop),
        bind("M@RELEASE", cmdMRelease), bind("M@TEMPO", cmdMTempo), bind("M@RTIME", cmdMRTime),
        bind("M@VOL", cmdMVol), bind("M@PAN", cmdMPan), bind("M@LTIME", cmdMLTime),
    };
    static_assert(vm::eachCommandOnce(bindings));
    return bindings;
}

}  // namespace audio
