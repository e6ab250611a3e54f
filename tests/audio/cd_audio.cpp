// CD audio from a folder of track files: names, the disc's layout in
// sectors, and programs playing ranges and asking where playback is.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

#include "audio/cd_disc.h"
#include "audio_analysis.h"
#include "sound_programs.h"

using namespace audiotest;
using testsupport::showSlot;

TEST(CdDisc, TrackFileNames)
{
    struct NameCase {
        const char* name;
        int track;  // 0: not a track file
    };
    const NameCase cases[] = {
        {"track02.ogg", 2}, {"Track 02.mp3", 2}, {"02.flac", 2},  {"TRACK_7.WAV", 7},   {"05 - Title.ogg", 5},
        {"track00.ogg", 0}, {"track100.ogg", 0}, {"notes.txt", 0}, {"track2b.ogg", 0}, {"02", 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio::trackNumberOfName(c.name).value_or(0), c.track);
    }
}

TEST(CdDisc, LayoutInWholeSectorsAfterTheLeadIn)
{
    // Track 1 (the data track) and track 4 are missing; track 3 lasts 1.001 s.
    audio::CdDisc disc = audio::layoutDisc({{2, {"b", 2.0}}, {3, {"c", 1.001}}, {5, {"e", 0.5}}});
    ASSERT_EQ(disc.trackCount(), 5);
    const int64_t starts[] = {150, 150, 300, 376, 376};
    const int64_t lengths[] = {0, 150, 76, 0, 38};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(disc.tracks[size_t(i)].startSector, starts[i]);
        EXPECT_EQ(disc.tracks[size_t(i)].sectors, lengths[i]);
    }
    EXPECT_EQ(disc.trackAt(150), 2);
    EXPECT_EQ(disc.trackAt(375), 3);
    EXPECT_EQ(disc.trackAt(376), 5);
    EXPECT_EQ(disc.trackAt(disc.endSector()), 5);
    EXPECT_EQ(audio::packMsf(4 * 4500 + 3 * 75 + 74), 4u | 3u << 8 | 74u << 16);
}

namespace {

// An Ogg Vorbis file written through libsndfile: a sine at `rate`.
std::string oggSine(int rate, double hz, double seconds, const std::filesystem::path& scratch)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(scratch.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return {};
    std::vector<float> frames;
    for (int i = 0; i < int(seconds * rate); ++i) {
        float v = float(0.5 * std::sin(2 * M_PI * hz * i / rate));
        frames.push_back(v);
        frames.push_back(v);
    }
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / 2));
    sf_close(f);
    return testsupport::readFile(scratch);
}

// Track 1 missing; 2: 2 s of 440 Hz (WAV, 22050 Hz); 3: 1 s of 660 Hz
// (WAV, 44100 Hz); 4: 1 s of 880 Hz (Ogg Vorbis at 48000 Hz).
std::map<std::string, std::string> disc()
{
    testsupport::TempDir scratch;
    return {{"CDAudio/track02.wav", sineWave(22050, 2, 440, 2.0)},
            {"CDAudio/Track 03.WAV", sineWave(44100, 1, 660, 1.0)},
            {"CDAudio/04.ogg", oggSine(48000, 880, 1.0, scratch / "x.ogg")}};
}

std::vector<long> numbers(const SoundRun& r)
{
    std::vector<long> out;
    for (const std::string& b : r.boxes)
        out.push_back(std::stol(b));
    return out;
}

std::string get(int result, int item, int part)
{
    return setSlots({{21, uint32_t(item)}, {22, uint32_t(part)}}) + "command MM@CDGET " + std::to_string(result) + " 21 22\n";
}

}  // namespace

TEST(CdPrograms, QueriesBeforePlayingAndStopWithoutPlay)
{
    std::string body = "command MM@CDSTOP 30\n" + get(31, 1, 9) + get(32, 2, 0) + get(33, 4, 0) + get(34, 4, 1) +
                       get(35, 4, 2) + get(36, 3, 2);
    for (int slot = 30; slot <= 36; ++slot)
        body += showSlot(slot);
    SoundRun r = runSound(body, disc());
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    // Stop fails (nothing open); 4 tracks; the head at track 2, 00:02:00 on the disc, 0 frames into the track.
    EXPECT_EQ(numbers(r), (std::vector<long>{0, 4, 2, 0, 2, 0, 0}));
}

TEST(CdPrograms, PlayRangesAndPositions)
{
    // MM@CDPLAY 2, 5 on a 4-track disc plays from track 2 to the end; half
    // a second into track 3 the head is there.
    std::string body = setSlots({{23, 2}, {24, 5}}) + "command MM@CDPLAY 30 23 24\n" + sleepMs(2500) + get(31, 2, 0) +
                       get(32, 3, 0) + get(33, 3, 1) + get(34, 3, 2) + get(35, 4, 1) + get(36, 4, 2) + sleepMs(2000);
    for (int slot = 30; slot <= 36; ++slot)
        body += showSlot(slot);
    SoundRun r = runSound(body, disc());
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    std::vector<long> n = numbers(r);
    ASSERT_EQ(n.size(), 7u);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 3);
    EXPECT_EQ(n[2], 0);
    EXPECT_EQ(n[3], 0);
    EXPECT_NEAR(double(n[4]), 37, 5);
    EXPECT_EQ(n[5], 4);  // 00:04:37 from the start of the disc
    EXPECT_NEAR(double(n[6]), 37, 5);
    // The three tracks follow each other at their own pitches, 4 s in all.
    long start = onset(r.capture, 0.01f), end = lastSound(r.capture, 0.01f);
    ASSERT_GE(start, 0);
    EXPECT_NEAR(double(end - start) / 48000, 4.0, 0.02);
    const double expected[] = {440, 660, 880};
    const double begins[] = {0.5, 2.2, 3.2};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(frequency(r.capture.left, size_t(start + long(begins[i] * 48000)), 24000 / 2), expected[i], 1.0) << i;
}

TEST(CdPrograms, OneTrackPlayFromATimeStopAndNoDisc)
{
    // MM@CDPLAY 3, 1 plays track 3 alone; MM@CDPLAY2 3:00:00:30 plays the
    // rest of the disc from 0.4 s into track 3; MM@CDSTOP then succeeds.
    std::string body = setSlots({{23, 3}, {24, 1}}) + "command MM@CDPLAY 30 23 24\n" + sleepMs(1500) +
                       setSlots({{25, 0}, {26, 30}}) + "command MM@CDPLAY2 31 23 25 25 26\n" + sleepMs(1800) +
                       "command MM@CDSTOP 32\n" + get(33, 1, 0) + showSlot(30) + showSlot(31) + showSlot(32) + showSlot(33);
    SoundRun r = runSound(body, disc());
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    EXPECT_EQ(numbers(r), (std::vector<long>{1, 1, 1, 4}));
    long start = onset(r.capture, 0.01f);
    ASSERT_GE(start, 0);
    long gapEnd = onset(r.capture, 0.01f, size_t(start) + 49000);
    EXPECT_NEAR(frequency(r.capture.left, size_t(start) + 4800, 24000), 660, 1.0);
    EXPECT_NEAR(double(lastSound(r.capture, 0.01f) - gapEnd) / 48000, 1.6, 0.02);

    // Without the folder: nothing plays, nothing answers, nothing is said.
    SoundRun none = runSound("command MM@CDPLAY 30 23 24\n" + get(31, 1, 0) + showSlot(30) + showSlot(31), {});
    ASSERT_EQ(none.exitCode(), 0) << none.err();
    EXPECT_EQ(numbers(none), (std::vector<long>{0, -1}));
}

TEST(CdPrograms, BadItemOrPartEndsTheRun)
{
    for (auto [item, part] : {std::pair{5, 0}, std::pair{3, 3}}) {
        SCOPED_TRACE(testing::Message() << item << "," << part);
        SoundRun r = runSound(get(31, item, part) + showSlot(31), disc());
        EXPECT_EQ(r.exitCode(), 2);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].rfind("KV0660\n\nMM@CDGET", 0), 0u) << r.boxes[0];
    }
}
