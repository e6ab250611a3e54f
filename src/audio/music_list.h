// Music: longer pieces streamed from files (any format a decoder reads),
// played once through on a streamed voice of the mixer, with a rate that
// changes speed and pitch together, a volume, a balance, and positions in
// hundredths of a second.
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

struct MusicStream {
    uint32_t self = 0;
    VoiceId voice = 0;
    std::shared_ptr<StreamBuffer> buffer;
    double rate = 0;          // the decoder's frames per second
    int64_t length = 0;       // frames: the stop position
    uint32_t epoch = 0;       // of the last seek asked for
    bool atStart = true;      // rewound and not played since: M@PLAY need not seek again
    bool paused = false;      // set by M@PAUSE, cleared by M@LOAD and M@PLAY
    int volume = 0;           // attenuation, hundredths of a decibel
    int balance = 0;
};

struct MusicList : vm::Subsystem {
    // `paths` resolves the names of music files (null: names are taken as
    // host paths).
    MusicList(vm::HandleTable& handles, std::shared_ptr<SoundDevice> device, std::string gameFolder,
              platform::ProgramPaths* paths = nullptr);
    ~MusicList() override;  // releases every piece still loaded

    vm::HandleTable& handles;
    std::shared_ptr<SoundDevice> device;
    std::string gameFolder;  // where a soundfont beside the game is looked for
    platform::ProgramPaths* paths;
    std::vector<std::unique_ptr<MusicStream>> pieces;
};

// The soundfont MIDI files are played with: a .sf2 file in the game's folder
// first, else the General MIDI soundfont installed with the player; empty
// when there is none.
std::string chooseSoundFont(const std::string& gameFolder);

// M@LOAD's work for a host path: the new piece's handle, or 0 when no
// decoder reads the file (or the mixer cannot take it: `unplayable`).
uint32_t loadMusic(MusicList& list, const std::string& path, bool& unplayable);
MusicStream* findMusic(MusicList& list, uint32_t handle);
void releaseMusic(MusicList& list, uint32_t handle);

void playMusic(MusicList& list, MusicStream& piece);  // rewinds unless paused
void pauseMusic(MusicList& list, MusicStream& piece);
void stopMusic(MusicList& list, MusicStream& piece);  // stops and rewinds
// An absolute rate (1 normal, 0 taken as 1); false when it cannot be played at.
bool setMusicRate(MusicList& list, MusicStream& piece, float rate);
void setMusicVolume(MusicList& list, MusicStream& piece, int32_t volume);
void setMusicBalance(MusicList& list, MusicStream& piece, int32_t balance);

// Positions in 100-nanosecond units, as the media clock counts them.
int64_t musicPosition100ns(MusicList& list, const MusicStream& piece);
int64_t musicLength100ns(const MusicStream& piece);

}  // namespace audio
