/*
 * Lays track files out as a table of sector positions and converts sectors back into tracks and
 * times. Names yield track numbers, layoutDisc turns numbers and lengths into ascending start
 * sectors, and trackAt relies on that order.
 */
#include "audio/cd_disc.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace audio {

// The loop runs to the end so that the last match wins. With track 1 missing, sector 150 belongs
// to track 2, while sector 100, before any audio, falls back to track 1.
int CdDisc::trackAt(int64_t sector) const
{
    int found = 0;
    for (int i = 0; i < trackCount(); ++i)
        if (tracks[size_t(i)].sectors > 0 && tracks[size_t(i)].startSector <= sector)
            found = i + 1;
    return found == 0 ? (tracks.empty() ? 0 : 1) : found;
}

std::optional<int> trackNumberOfName(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string stem = fileName.substr(0, dot);
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t p = 0;
    if (stem.rfind("track", 0) == 0)
        p = 5;
    while (p < stem.size() && (stem[p] == ' ' || stem[p] == '_' || stem[p] == '-'))
        ++p;
    size_t digits = p;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[digits])))
        ++digits;
    // Two digits at most: "track100.ogg" is refused, and stoi below cannot overflow.
    if (digits == p || digits - p > 2)
        return std::nullopt;
    // After the number only a separator and a title may follow.
    if (digits < stem.size() && stem[digits] != ' ' && stem[digits] != '_' && stem[digits] != '-' && stem[digits] != '.')
        return std::nullopt;
    int number = std::stoi(stem.substr(p, digits - p));
    if (number < 1 || number > maxCdTracks)
        return std::nullopt;
    return number;
}

CdDisc layoutDisc(const std::vector<std::pair<int, std::pair<std::string, double>>>& files)
{
    CdDisc disc;
    int highest = 0;
    for (const auto& f : files)
        highest = std::max(highest, f.first);
    disc.tracks.resize(size_t(highest));
    for (const auto& [number, file] : files) {
        CdTrack& t = disc.tracks[size_t(number - 1)];
        // Comparing paths makes the winner independent of the order of the list.
        if (!t.path.empty() && t.path < file.first)
            continue;  // two files for one track: the first by name
        t.path = file.first;
        // Rounds up to whole sectors: 10.001 s is 750.075, so 751. The small subtraction keeps
        // floating-point noise from adding a sector to an exact length.
        t.sectors = int64_t(std::ceil(std::max(file.second, 0.0) * sectorsPerSecond - 1e-9));
    }
    int64_t at = leadInSectors;
    for (CdTrack& t : disc.tracks) {
        t.startSector = at;
        // A missing track adds 0 and so shares its start with the next one.
        at += t.sectors;
    }
    return disc;
}

uint32_t packMsf(int64_t sectors)
{
    sectors = std::max<int64_t>(sectors, 0);
    // Capped to fit its byte. 4653 sectors give 1, 2 and 3, packed as 0x030201.
    uint32_t minutes = uint32_t(std::min<int64_t>(sectors / (60 * sectorsPerSecond), 255));
    uint32_t seconds = uint32_t(sectors / sectorsPerSecond % 60);
    uint32_t frames = uint32_t(sectors % sectorsPerSecond);
    return minutes | seconds << 8 | frames << 16;
}

}  // namespace audio
