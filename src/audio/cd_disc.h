// The disc of CD audio: a folder of track files beside the game, laid out as
// the tracks of a real disc. Positions count the disc's sectors, 75 a
// second: track 1 starts two seconds in (after the lead-in), each track
// takes whole sectors, and the tracks follow each other without gaps. A
// missing track (track 1 is the data track of most game discs) takes no time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audio {

constexpr int sectorsPerSecond = 75;
constexpr int cdRate = 44100;
constexpr int samplesPerSector = cdRate / sectorsPerSecond;  // 588
constexpr int64_t leadInSectors = 2 * sectorsPerSecond;
constexpr int maxCdTracks = 99;

struct CdTrack {
    std::string path;        // host path; empty for a missing track
    int64_t startSector = 0; // from the start of the disc
    int64_t sectors = 0;
};

struct CdDisc {
    std::vector<CdTrack> tracks;  // tracks[0] is track 1
    int trackCount() const { return int(tracks.size()); }
    int64_t endSector() const { return tracks.empty() ? leadInSectors : tracks.back().startSector + tracks.back().sectors; }
    // The track holding a sector (1-based): the last track that starts at
    // or before it and is not empty; the last track at the disc's end.
    int trackAt(int64_t sector) const;
};

// The track number a file name stands for: "track02.ogg", "Track 02.mp3",
// "02.flac", "02 - Title.flac" (letter case ignored); nullopt for names of
// other shapes and numbers outside 1..99.
std::optional<int> trackNumberOfName(const std::string& fileName);

// Lays out the disc from (track number, host path, length in seconds) of
// the files found; the track count is the highest number present.
CdDisc layoutDisc(const std::vector<std::pair<int, std::pair<std::string, double>>>& files);

// Minutes, seconds and frames of a count of sectors (MSF), packed from the
// low byte up.
uint32_t packMsf(int64_t sectors);

}  // namespace audio
