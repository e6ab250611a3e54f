// CD audio: the one drive, whose disc is the `cdaudio` folder beside the
// game (track files such as track02.ogg), played as a stretch of the disc on
// a streamed voice. The device opens (reads the disc) on first use, closes
// after a stop, and answers nothing while there is no disc or its door is open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/cd_disc.h"
#include "audio/mixer.h"
#include "vm/subsystem.h"

namespace audio {

class SoundDevice;

struct CdAudioDevice : vm::Subsystem {
    CdAudioDevice(std::shared_ptr<SoundDevice> device, std::string gameFolder);
    ~CdAudioDevice() override;  // stops what is playing

    std::shared_ptr<SoundDevice> device;
    std::string gameFolder;
    bool playing = false;    // a play request was accepted; cleared by stop and the door
    bool deviceOpen = false;
    bool doorOpen = false;
    std::optional<CdDisc> disc;  // read when the device opens; nullopt: no disc
    VoiceId voice = 0;
    std::shared_ptr<StreamBuffer> buffer;
};


// Reads the `cdaudio` folder of a game folder (matched ignoring case); nullopt
// when there is none or it holds no track file a decoder reads.
std::optional<CdDisc> readCdFolder(const std::string& gameFolder);

// Opens the device if it is closed; false when there is no disc to answer.
bool openCd(CdAudioDevice& cd);
// MM@CDPLAY: track `first` up to the end of track `last` (0 = whole disc).
bool playCdTracks(CdAudioDevice& cd, int32_t first, int32_t last);
// MM@CDPLAY2: from a track and a time inside it to the end of the disc.
bool playCdFrom(CdAudioDevice& cd, int32_t track, int32_t minute, int32_t second, int32_t frame);
// MM@CDSTOP: false when the device is not open.
bool stopCd(CdAudioDevice& cd);
void pauseCd(CdAudioDevice& cd, bool resume);
void setCdDoor(CdAudioDevice& cd, bool open);
// The sector playback stands at (or stopped at), from the start of the disc.
int64_t cdPositionSector(CdAudioDevice& cd);

}  // namespace audio
