#include "audio/cd_commands.h"

#include "audio/cd_audio.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace audio {

using vm::ErrorCode;
using vm::VmContext;

namespace {

constexpr uint32_t minusOne = 0xFFFFFFFFu;
constexpr uint32_t getFailure = vm::failureValueOf("MM@CDGET");

CdAudioDevice* drive(VmContext& vm) { return vm.subsystem<audio::CdAudioDevice>(); }

}  // namespace

// MM@CDOPEN: opens the door; playback stops with the disc out.
uint32_t cmdMmCdOpen(VmContext& vm)
{
    if (CdAudioDevice* cd = drive(vm))
        setCdDoor(*cd, true);
    return 0;
}

// MM@CDCLOSE: closes the door; the disc is read again when next used.
uint32_t cmdMmCdClose(VmContext& vm)
{
    if (CdAudioDevice* cd = drive(vm))
        setCdDoor(*cd, false);
    return 0;
}

// MM@CDPLAY: tracks first..last (last raised to first), 0 the whole disc;
// 1 when playing started, 0 when it could not (no disc: no message).
uint32_t cmdMmCdPlay(VmContext& vm)
{
    CdAudioDevice* cd = drive(vm);
    return cd != nullptr && playCdTracks(*cd, vm.argInt(0), vm.argInt(1)) ? 1 : 0;
}

// MM@CDPLAY2: from track, minute, second, frame to the end of the disc.
uint32_t cmdMmCdPlay2(VmContext& vm)
{
    CdAudioDevice* cd = drive(vm);
    return cd != nullptr && playCdFrom(*cd, vm.argInt(0), vm.argInt(1), vm.argInt(2), vm.argInt(3)) ? 1 : 0;
}

// MM@CDSTOP: 1 when stopped (the device closes), 0 when it was not open.
uint32_t cmdMmCdStop(VmContext& vm)
{
    CdAudioDevice* cd = drive(vm);
    return cd != nullptr && stopCd(*cd) ? 1 : 0;
}

// MM@CDGET item, part: 1 track count, 2 current track, 3 minute/second/frame
// (part 0/1/2) within the current track, 4 the same from the start of the
// disc; -1 without a disc. Other items, and other parts of items 3 and 4,
// are error 660.
uint32_t cmdMmCdGet(VmContext& vm)
{
    int32_t item = vm.argInt(0), part = vm.argInt(1);
    CdAudioDevice* cd = drive(vm);
    if (cd == nullptr || !openCd(*cd))
        return minusOne;
    if (item < 1 || item > 4) {
        vm.reportError(ErrorCode::BadParameter);
        return getFailure;
    }
    const CdDisc& disc = *cd->disc;
    int64_t sector = cdPositionSector(*cd);
    int track = disc.trackAt(sector);
    if (item == 1)
        return uint32_t(disc.trackCount());
    if (item == 2)
        return uint32_t(track);
    if (part < 0 || part > 2) {
        vm.reportError(ErrorCode::BadParameter);
        return getFailure;
    }
    uint32_t msf = packMsf(item == 3 ? sector - disc.tracks[size_t(track - 1)].startSector : sector);
    return (msf >> (8 * part)) & 0xFF;
}

// MM@CDPAUSE: resumes when nonzero, pauses when 0.
uint32_t cmdMmCdPause(VmContext& vm)
{
    if (CdAudioDevice* cd = drive(vm))
        pauseCd(*cd, vm.argInt(0) != 0);
    return 0;
}

std::span<const vm::CommandBinding> cdCommands()
{
    static constexpr vm::CommandBinder bind{vm::CommandFamily::CdAudio};
    static constexpr vm::CommandBinding bindings[] = {
        bind("MM@CDOPEN", cmdMmCdOpen), bind("MM@CDCLOSE", cmdMmCdClose), bind("MM@CDPLAY", cmdMmCdPlay),
        bind("MM@CDPLAY2", cmdMmCdPlay2), bind("MM@CDSTOP", cmdMmCdStop), bind("MM@CDGET", cmdMmCdGet),
        bind("MM@CDPAUSE", cmdMmCdPause),
    };
    static_assert(vm::eachCommandOnce(bindings));
    return bindings;
}

}  // namespace audio
