/*
 * Turns track and time requests into ranges of disc sectors and plays each as one stream voice on
 * the shared sound device. Both play calls go through openCd, which reads the disc if needed, and
 * end in playRange, which replaces the earlier voice. The voice and its buffer belong together:
 * dropVoice clears both, and voice 0 means there is none. A stop keeps the disc for the next play,
 * while opening the door forgets it.
 */
#include "audio/cd_audio.h"

#include <algorithm>
#include <filesystem>

#include "audio/cd_stream.h"
#include "audio/sound_device.h"
#include "audio/stream_feeder.h"
#include "formats/sound_decoder.h"

namespace audio {

namespace fs = std::filesystem;

namespace {

constexpr size_t streamFrames = 1 << 16;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void dropVoice(CdAudioDevice& cd)
{
    if (cd.voice != 0) {
        cd.device->mixer().removeVoice(cd.voice);
        cd.device->feeder().remove(cd.buffer);
    }
    cd.voice = 0;
    // The mixer's voice holds its own reference to the buffer, so letting go here does not pull it
    // away during the fade-out.
    cd.buffer.reset();
}

bool playRange(CdAudioDevice& cd, int64_t fromSector, int64_t toSector)
{
    // An empty range, such as a missing track played alone or a time past the disc's end, is
    // refused before dropVoice, so what is playing goes on.
    if (fromSector >= toSector)
        return false;
    dropVoice(cd);
    cd.device->open();
    cd.buffer = std::make_shared<StreamBuffer>(2, streamFrames);
    cd.voice = cd.device->mixer().addStreamVoice(cd.buffer, cdRate);
    if (cd.voice == 0)
        return false;
    int64_t from = fromSector * samplesPerSector;
    // The mixer reads nothing from a stream that is not serving the voice's epoch, so the number
    // from this seek has to reach play() below. Positions are samples from the disc's start:
    // sector 150 is 88 200.
    uint32_t epoch = cd.buffer->requestSeek(from);
    cd.device->feeder().add(cd.buffer, openCdStream(*cd.disc, fromSector, toSector));
    cd.device->mixer().play(cd.voice, from, false, epoch);
    cd.playing = true;
    return true;
}

}  // namespace

CdAudioDevice::CdAudioDevice(std::shared_ptr<SoundDevice> device, std::string gameFolder)
    : device(std::move(device)), gameFolder(std::move(gameFolder))
{
}

CdAudioDevice::~CdAudioDevice() { dropVoice(*this); }

std::optional<CdDisc> readCdFolder(const std::string& gameFolder)
{
    std::error_code ec;
    fs::path folder;
    for (const fs::directory_entry& e : fs::directory_iterator(gameFolder.empty() ? "." : gameFolder, ec))
        if (lower(e.path().filename().string()) == "cdaudio" && e.is_directory(ec)) {
            folder = e.path();
            break;
        }
    if (folder.empty())
        return std::nullopt;
    std::vector<std::pair<int, std::pair<std::string, double>>> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        std::optional<int> number = trackNumberOfName(e.path().filename().string());
        if (!number || !e.is_regular_file(ec))
            continue;
        std::unique_ptr<formats::SoundDecoder> d = formats::openSampledDecoder(e.path().string());
        if (d && d->length() > 0)
            files.push_back({*number, {e.path().string(), double(d->length()) / d->rate()}});
    }
    if (files.empty())
        return std::nullopt;
    return layoutDisc(files);
}

bool openCd(CdAudioDevice& cd)
{
    // The disc is read once; only opening the door lets another one in.
    if (cd.doorOpen)
        return false;
    // A disc that was found is kept across stops; while there is none, each call scans the folder
    // again.
    if (!cd.disc)
        cd.disc = readCdFolder(cd.gameFolder);
    cd.deviceOpen = cd.disc.has_value();
    return cd.deviceOpen;
}

bool playCdTracks(CdAudioDevice& cd, int32_t first, int32_t last)
{
    if (!openCd(cd))
        return false;
    const CdDisc& disc = *cd.disc;
    if (first == 0)
        return playRange(cd, disc.tracks.front().startSector, disc.endSector());
    last = std::max(last, first);
    if (first < 1 || first > disc.trackCount())
        return false;
    // Index `last` is the track after `last`, whose start is the exclusive end: tracks 2 to 3 of 5
    // stop where track 4 starts.
    int64_t to = last > 0 && last < disc.trackCount() ? disc.tracks[size_t(last)].startSector : disc.endSector();
    return playRange(cd, disc.tracks[size_t(first - 1)].startSector, to);
}

bool playCdFrom(CdAudioDevice& cd, int32_t track, int32_t minute, int32_t second, int32_t frame)
{
    if (!openCd(cd))
        return false;
    const CdDisc& disc = *cd.disc;
    // The four values travel packed into one byte each.
    track &= 0xFF;
    if (track < 1 || track > disc.trackCount())
        return false;
    // A time of 1:02:03 gives 4500 + 150 + 3 = 4653 sectors. The offset may reach into later
    // tracks.
    int64_t offset = int64_t(minute & 0xFF) * 60 * sectorsPerSecond + int64_t(second & 0xFF) * sectorsPerSecond + (frame & 0xFF);
    return playRange(cd, disc.tracks[size_t(track - 1)].startSector + offset, disc.endSector());
}

bool stopCd(CdAudioDevice& cd)
{
    if (!cd.deviceOpen)
        return false;
    dropVoice(cd);
    cd.deviceOpen = false;
    cd.playing = false;
    return true;
}

void pauseCd(CdAudioDevice& cd, bool resume)
{
    if (!cd.deviceOpen || cd.voice == 0)
        return;
    if (resume) {
        // A stream that played to its end is Stopped, not Paused; without this test a resume would
        // start it again.
        if (cd.device->mixer().state(cd.voice) == VoiceState::Paused)
            cd.device->mixer().resume(cd.voice, false);
    } else if (cd.device->mixer().state(cd.voice) == VoiceState::Playing) {
        cd.device->mixer().pause(cd.voice);
    }
}

void setCdDoor(CdAudioDevice& cd, bool open)
{
    // An open door takes the disc out: playback stops, and what is put back
    // in is read afresh when the door closes.
    if (open) {
        dropVoice(cd);
        cd.playing = false;
        cd.disc.reset();
    }
    cd.doorOpen = open;
}

int64_t cdPositionSector(CdAudioDevice& cd)
{
    // Needs a disc, so openCd must have returned true first. Without a voice the answer is the
    // first track's start, sector 150, not 0.
    const CdDisc& disc = *cd.disc;
    if (cd.voice == 0)
        return disc.tracks.front().startSector;
    return cd.device->mixer().position(cd.voice) / samplesPerSector;
}

}  // namespace audio
