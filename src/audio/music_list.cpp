/*
 * Streams music pieces by joining a decoder, a shared buffer and a mixer voice for each one.
 * loadMusic builds that chain and hands out a handle; the feeder then holds the decoder, while
 * buffer and voice are reached through the piece. Rewinding is a seek on the buffer whose epoch
 * goes to the voice with the next play or stop, so the seek has to come first. Positions are read
 * back from the mixer and turned into time at the file's own rate.
 */
#include "audio/music_list.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/sound_device.h"
#include "audio/stream_feeder.h"
#include "formats/sound_decoder.h"

namespace audio {

namespace {

constexpr size_t streamFrames = 1 << 16;  // about 1.4 s at 48 000 Hz decoded ahead
constexpr const char* installedSoundFonts[] = {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"};

// Rounds down to whole units: 1 frame at 48000 Hz is 208.33 units and gives 208.
int64_t to100ns(int64_t frames, double rate) { return int64_t(std::floor(double(frames) * 1e7 / rate)); }

}  // namespace

MusicList::MusicList(vm::HandleTable& handles, std::shared_ptr<SoundDevice> device, std::string gameFolder,
                     platform::ProgramPaths* paths)
    : handles(handles), device(std::move(device)), gameFolder(std::move(gameFolder)), paths(paths)
{
}

MusicList::~MusicList()
{
    // Each release erases its piece from the vector, which is what ends the loop.
    while (!pieces.empty())
        releaseMusic(*this, pieces.back()->self);
}

std::string chooseSoundFont(const std::string& gameFolder)
{
    namespace fs = std::filesystem;
    // Passing ec makes a folder that cannot be opened yield an empty range instead of an
    // exception.
    std::error_code ec;
    std::vector<std::string> beside;
    if (!gameFolder.empty())
        for (const fs::directory_entry& e : fs::directory_iterator(gameFolder, ec)) {
            std::string ext = e.path().extension().string();
            // The cast to unsigned char matters because tolower is undefined for negative char
            // values.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (ext == ".sf2" && e.is_regular_file(ec))
                beside.push_back(e.path().string());
        }
    // Directory order is unspecified, so the smallest path is taken to keep the choice stable; the
    // comparison is case-sensitive, "B.sf2" before "a.sf2".
    if (!beside.empty())
        return *std::min_element(beside.begin(), beside.end());  // several: the first by name
    for (const char* path : installedSoundFonts)
        if (fs::exists(path, ec))
            return path;
    return {};
}

uint32_t loadMusic(MusicList& list, const std::string& path, bool& unplayable)
{
    unplayable = false;
    formats::SoundDecoderOptions options;
    options.soundFont = chooseSoundFont(list.gameFolder);
    std::unique_ptr<formats::SoundDecoder> decoder = formats::openSoundDecoder(path, options);
    if (!decoder)
        return 0;
    list.device->open();
    auto piece = std::make_unique<MusicStream>();
    piece->rate = decoder->rate();
    piece->length = std::max<int64_t>(decoder->length(), 0);
    piece->buffer = std::make_shared<StreamBuffer>(decoder->channels(), streamFrames);
    piece->epoch = piece->buffer->requestSeek(0);
    piece->voice = list.device->mixer().addStreamVoice(piece->buffer, piece->rate);
    if (piece->voice == 0) {
        unplayable = true;
        return 0;
    }
    // The table is given the raw address, which stays valid when the unique_ptr moves into the
    // list below.
    piece->self = list.handles.add(vm::HandleKind::MusicStream, piece.get());
    if (piece->self == 0) {
        // The piece is not in the list yet, so releaseMusic could not find it and the voice is
        // removed here.
        list.device->mixer().removeVoice(piece->voice);
        unplayable = true;
        return 0;
    }
    // The voice sits at the start of the first epoch until it is played.
    list.device->mixer().stop(piece->voice, piece->epoch);
    list.device->feeder().add(piece->buffer, std::move(decoder));
    // Copied first, because piece is null after the move.
    uint32_t handle = piece->self;
    list.pieces.push_back(std::move(piece));
    return handle;
}

MusicStream* findMusic(MusicList& list, uint32_t handle)
{
    return list.handles.findAs<MusicStream>(handle, vm::HandleKind::MusicStream);
}

void releaseMusic(MusicList& list, uint32_t handle)
{
    auto it = std::find_if(list.pieces.begin(), list.pieces.end(), [&](const auto& p) { return p->self == handle; });
    if (it == list.pieces.end())
        return;
    list.device->mixer().removeVoice((*it)->voice);
    list.device->feeder().remove((*it)->buffer);
    list.handles.remove(handle);
    // Destroys the MusicStream, so references to it end here.
    list.pieces.erase(it);
}

void playMusic(MusicList& list, MusicStream& piece)
{
    Mixer& mixer = list.device->mixer();
    // Stopping a paused piece leaves this flag set, so the next play resumes the voice that
    // stopMusic has already rewound.
    if (piece.paused) {
        mixer.resume(piece.voice, false);
    } else {
        // After a load or stop the seek to 0 is already requested and piece.epoch still names it.
        if (!piece.atStart) {
            piece.epoch = piece.buffer->requestSeek(0);
            list.device->feeder().wake();
        }
        mixer.play(piece.voice, 0, false, piece.epoch);
    }
    piece.paused = false;
    piece.atStart = false;
}

void pauseMusic(MusicList& list, MusicStream& piece)
{
    list.device->mixer().pause(piece.voice);
    piece.paused = true;
}

void stopMusic(MusicList& list, MusicStream& piece)
{
    piece.epoch = piece.buffer->requestSeek(0);
    list.device->mixer().stop(piece.voice, piece.epoch);
    list.device->feeder().wake();
    piece.atStart = true;
}

bool setMusicRate(MusicList& list, MusicStream& piece, float rate)
{
    double r = rate == 0.0f ? 1.0 : double(rate);
    // The renderer plays forward only, at a frequency a device can take.
    double hz = piece.rate * r;
    // Written as !(r > 0) so that NaN is refused along with negative rates.
    if (!(r > 0) || hz < 100 || hz > 200000)
        return false;
    return list.device->mixer().setRate(piece.voice, hz);
}

void setMusicVolume(MusicList& list, MusicStream& piece, int32_t volume)
{
    // 10000 becomes 0 (full volume), 7500 becomes -2500, and 0 becomes -10000, which is silence.
    piece.volume = std::clamp(volume, 0, 10000) - 10000;
    list.device->mixer().setGain(piece.voice, piece.volume, piece.balance);
}

void setMusicBalance(MusicList& list, MusicStream& piece, int32_t balance)
{
    piece.balance = std::clamp(balance, -10000, 10000);
    list.device->mixer().setGain(piece.voice, piece.volume, piece.balance);
}

int64_t musicPosition100ns(MusicList& list, const MusicStream& piece)
{
    Mixer& mixer = list.device->mixer();
    int64_t frames = mixer.position(piece.voice);
    // A piece that has played out stands at its stop position, also when
    // its decoder found fewer frames than the file announced (or failed).
    int64_t end = piece.buffer->endPosition();
    // With a length of 1000 and an end at 990, a voice stopped at 990 reports 1000, so no time is
    // left; frames > 0 keeps a rewound voice at 0.
    if (mixer.state(piece.voice) == VoiceState::Stopped && end >= 0 && frames >= end && frames > 0)
        frames = piece.length;
    return to100ns(std::min(frames, piece.length), piece.rate);
}

int64_t musicLength100ns(const MusicStream& piece) { return to100ns(piece.length, piece.rate); }

}  // namespace audio
