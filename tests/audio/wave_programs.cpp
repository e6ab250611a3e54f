// Wave sounds played by whole programs and heard through the capture: the
// decibel laws of volume and pan, frequencies that compound and stop at the
// cap, where pause and resume pick up, loops, and the errors of W@ commands.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_analysis.h"
#include "sound_programs.h"

using namespace audiotest;

namespace {

const std::string toneName = ".const 10 \"tone.wav\"\n";

// Loads tone.wav into slot 30 and plays it (loop in slot 20).
std::string loadAndPlay(bool loop)
{
    return setSlots({{20, loop ? 1u : 0u}}) + "command W@LOAD 30 10\ncommand W@PLAY 0 30 20\n";
}

double toneLevelDb(const std::vector<float>& s, size_t from, size_t count, double amplitude)
{
    return db(rms(s, from, count) / (amplitude / std::sqrt(2.0)));
}

}  // namespace

TEST(WavePrograms, VolumeAndPanFollowTheDecibelLaw)
{
    struct LevelCase {
        const char* what;
        int32_t volume, pan;
        double leftDb, rightDb;  // below the file's own level; -200 = silence
    };
    const LevelCase cases[] = {
        {"full", 10000, 0, 0, 0},
        {"5000 is -50 dB", 5000, 0, -50, -50},
        {"above 10000 acts as 10000", 20000, 0, 0, 0},
        {"below 0 is silence", -5, 0, -200, -200},
        {"pan left attenuates the right side", 10000, -3000, 0, -30},
        {"pan right attenuates the left side", 8000, 1500, -35, -20},
        {"pan beyond 10000 silences the left side", 10000, 12000, -200, 0},
    };
    std::string wav = sineWave(44100, 1, 1000, 1.0, 0.5);
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = setSlots({{20, 0}, {21, uint32_t(c.volume)}, {22, uint32_t(c.pan)}}) +
               "command W@LOAD 30 10\ncommand W@VOL 0 30 21\ncommand W@PAN 0 30 22\ncommand W@PLAY 0 30 20\n" +
               sleepMs(600);
        SoundRun r = runSound(body, {{"tone.wav", wav}}, toneName);
        ASSERT_EQ(r.exitCode(), 0) << r.err();
        ASSERT_GT(r.capture.frames(), 24000u);
        // The sound starts within the first output blocks; measure its middle.
        long start = onset(r.capture, 1e-7f);
        ASSERT_GE(start, 0);
        size_t from = size_t(start) + 9600, count = 19200;
        for (auto [side, expected] : {std::pair{&r.capture.left, c.leftDb}, std::pair{&r.capture.right, c.rightDb}}) {
            double level = toneLevelDb(*side, from, count, 0.5);
            if (expected <= -200)
                EXPECT_LT(level, -150);
            else
                EXPECT_NEAR(level, expected, 0.05);
        }
    }
}

TEST(WavePrograms, TempoCompoundsOnTheCurrentFrequencyUpToTheCap)
{
    if (!timedAgainstTheSink())
        GTEST_SKIP() << "timed against the sink; compare mode is too slow for it";
    // 441 Hz at 22050 Hz: each step's pitch shows the frequency the sound plays at.
    struct Step {
        float factor;
        double hz;
    };
    const Step steps[] = {
        {2.0f, 882}, {2.0f, 1764}, {2.0f, 2000 /* 100000 Hz, the cap */}, {0.0f, 441}, {1.5f, 661.5},
        {-1.0f, 441}, {0.001f, 441 /* 22 Hz cannot be set */}, {1.0f, 441},
    };
    std::string body = setSlots({{20, 1}}) + "command W@LOAD 30 10\ncommand W@PLAY 0 30 20\n" + sleepMs(300);
    for (size_t i = 0; i < std::size(steps); ++i)
        body += setSlots({{21, floatWord(steps[i].factor)}}) + "command W@TEMPO 0 30 21\n" + sleepMs(300);
    SoundRun r = runSound(body, {{"tone.wav", sineWave(22050, 1, 441, 1.0)}}, toneName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    long start = onset(r.capture, 1e-4f);
    ASSERT_GE(start, 0);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        // Each step lasts 300 ms; its middle 200 ms is clear of both changes.
        size_t from = size_t(start) + size_t((i + 1) * 0.3 * 48000 + 0.05 * 48000);
        EXPECT_NEAR(frequency(r.capture.left, from, 9600), steps[i].hz, 0.5);
    }
}

TEST(WavePrograms, PauseResumesWherePlaybackStopped)
{
    // A 2 kHz tone whose amplitude rises 0.1 per second: its level tells
    // which part of the file is playing.
    const double rate = 44100;
    std::string data;
    for (int i = 0; i < int(4 * rate); ++i) {
        double a = 0.1 + 0.1 * i / rate;
        int16_t s = int16_t(std::lround(32767 * a * std::sin(2 * M_PI * 2000 * i / rate)));
        data += char(s & 0xFF);
        data += char(s >> 8);
    }
    std::string wav = sineWave(44100, 1, 0, 0);  // header for an empty file, then the real data
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    wav = wav.substr(0, 40) + le32(uint32_t(data.size())) + data;
    wav.replace(4, 4, le32(uint32_t(wav.size() - 8)));

    std::string body = setSlots({{20, 0}}) + "command W@LOAD 30 10\ncommand W@PLAY 0 30 20\n" + sleepMs(500) +
                       "command W@PAUSE 0 30\n" + sleepMs(300) + "command W@PLAY 0 30 20\n" + sleepMs(500) +
                       "command W@PAUSE 0 30\ncommand W@STOP 0 30\n" + sleepMs(300) + "command W@PLAY 0 30 20\n" +
                       sleepMs(300) + "command W@PLAY 0 30 20\n" + sleepMs(300);
    SoundRun r = runSound(body, {{"tone.wav", wav}}, toneName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    const std::vector<float>& s = r.capture.left;
    // Where each stretch of sound begins and ends (gaps are silent).
    std::vector<std::pair<size_t, size_t>> stretches;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::fabs(s[i]) < 1e-4f)
            ++i;
        size_t begin = i, quiet = 0, end = i;
        while (i < s.size() && quiet < 2400) {
            quiet = std::fabs(s[i]) < 1e-4f ? quiet + 1 : 0;
            if (quiet == 0)
                end = i;
            ++i;
        }
        if (end > begin + 4800)
            stretches.push_back({begin, end});
    }
    ASSERT_EQ(stretches.size(), 3u);
    auto positionAt = [&](size_t frame) {  // seconds into the file, from the level
        double amplitude = rms(s, frame - 240, 480) * std::sqrt(2.0);
        return (amplitude - 0.1) / 0.1;
    };
    // The first stretch ran about 0.5 s; the second picks up where it
    // stopped. The stretch ends 5 ms after the pause (its fade), and the
    // window before it is centred 10 ms earlier, the one after the resume 10
    // ms later: 15 ms of the file apart.
    double paused = positionAt(stretches[0].second - 480);
    double resumed = positionAt(stretches[1].first + 480);
    EXPECT_NEAR(resumed - paused, 0.015, 0.003);
    EXPECT_NEAR(paused, 0.5, 0.05);
    // After pause and stop, and after a second W@PLAY while playing, the sound
    // starts over. The second W@PLAY comes about 0.3 s into the last stretch,
    // as the program's clock goes: found by where the level falls back.
    const auto [from, to] = stretches[2];
    EXPECT_NEAR(positionAt(from + 480), 0.01, 0.004);
    size_t restart = 0;
    for (size_t at = from + 960; restart == 0 && at + 2880 < to; at += 240)
        if (positionAt(at) < positionAt(at - 480) - 0.1)
            restart = at;
    ASSERT_NE(restart, 0u) << "the second W@PLAY did not start the sound over";
    EXPECT_NEAR(double(restart - from) / 48000, 0.3, 0.1);
    EXPECT_NEAR(positionAt(restart + 2400), 0.05, 0.01);
    EXPECT_LT(worstJumpRatio(s, 0, s.size(), 2000, 0.6), 1.05);
}

TEST(WavePrograms, LoopRepeatsWithoutGapOrClickUntilStopped)
{
    // 0.2 s of 1 kHz at 11025 Hz, 8-bit: a whole number of cycles per loop.
    SoundRun r = runSound(loadAndPlay(true) + sleepMs(800) + "command W@STOP 0 30\n" + sleepMs(200),
                          {{"tone.wav", sineWave(11025, 1, 1000, 0.2, 0.5, 8)}}, toneName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    long start = onset(r.capture, 0.01f), end = lastSound(r.capture, 0.01f);
    ASSERT_GE(start, 0);
    EXPECT_NEAR(double(end - start) / 48000, 0.8, 0.05);
    // From past the ringing of the sound's sudden start to before the stop.
    size_t from = size_t(start) + 9600, count = size_t(end - start) - 9600 - 480;
    EXPECT_NEAR(frequency(r.capture.left, from, count), 1000.0, 0.5);
    // 8-bit samples carry their own small steps; anything near a click is far above.
    EXPECT_LT(worstJumpRatio(r.capture.left, from, count, 1000, 0.5), 1.1);
    for (size_t at = from; at + 480 < from + count; at += 480)
        ASSERT_NEAR(toneLevelDb(r.capture.left, at, 480, 0.5), 0.0, 0.3) << "at frame " << at;
}

TEST(WavePrograms, FilesPlayAtTheirOwnRates)
{
    // The stereo fixture has a 440 Hz tone at -12 dB on its right channel.
    SoundRun r = runSound(loadAndPlay(false) + sleepMs(1500), {{"tone.wav", fixtureBytes("s16_stereo_22k.wav")}}, toneName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    long start = onset(r.capture, 0.01f);
    ASSERT_GE(start, 0);
    EXPECT_NEAR(frequency(r.capture.right, size_t(start) + 4800, 24000), 440.0, 0.5);
    EXPECT_NEAR(db(rms(r.capture.right, size_t(start) + 4800, 24000) / std::sqrt(0.5)), -12.0, 0.3);

    SoundRun mono = runSound(loadAndPlay(false) + sleepMs(600), {{"tone.wav", sineWave(11025, 1, 300, 0.5, 0.5, 8)}}, toneName);
    ASSERT_EQ(mono.exitCode(), 0) << mono.err();
    long monoStart = onset(mono.capture, 0.01f);
    EXPECT_NEAR(double(lastSound(mono.capture, 0.01f) - monoStart) / 48000, 0.5, 0.01);
    EXPECT_NEAR(frequency(mono.capture.left, size_t(monoStart) + 2400, 14400), 300.0, 0.5);
}

TEST(WavePrograms, ErrorsOfLoading)
{
    struct LoadCase {
        const char* what;
        std::string file;  // written as tone.wav; empty: no file
        const char* code;
    };
    std::string adpcm = sineWave(22050, 1, 440, 0.1);
    adpcm[20] = 2;  // format tag 2
    const LoadCase cases[] = {
        {"missing file", "", "KV0680"},
        {"fact before the format chunk", fixtureBytes("fact_before_fmt.wav"), "KV0710"},
        {"an MP3 named .wav", fixtureBytes("mp3_cbr_id3v2.mp3"), "KV0710"},
        {"a layout no device plays", adpcm, "KV0630"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> files;
        if (!c.file.empty())
            files["tone.wav"] = c.file;
        SoundRun r = runSound("command W@LOAD 30 10\n" + testsupport::showSlot(30), files, toneName);
        EXPECT_EQ(r.exitCode(), 2);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].rfind(std::string(c.code) + "\n\nW@LOAD", 0), 0u) << r.boxes[0];
    }
}

TEST(WavePrograms, HandlesThatNameNoLiveSoundAreRefused)
{
    // Slot 31: a released sound; 32: zero; 33: a file handle (another kind).
    const std::string prepare = setSlots({{20, 0}, {32, 0}}) + "command W@LOAD 31 10\ncommand W@RELEASE 0 31\n" +
                                "command F@OPEN 33 11 32 32\n";
    const char* commands[] = {"W@PLAY 0 H 20", "W@STOP 0 H", "W@PAUSE 0 H", "W@RELEASE 0 H", "W@TEMPO 0 H 20",
                              "W@VOL 0 H 20", "W@PAN 0 H 20"};
    const int slots[] = {31, 32, 33};
    for (size_t i = 0; i < std::size(commands); ++i) {
        std::string line = commands[i];
        line.replace(line.find('H'), 1, std::to_string(slots[i % 3]));
        SCOPED_TRACE(line);
        SoundRun r = runSound(prepare + "command " + line + "\n", {{"tone.wav", sineWave(22050, 1, 440, 0.1)}, {"x.txt", "x"}},
                              toneName + ".const 11 \"x.txt\"\n");
        EXPECT_EQ(r.exitCode(), 2);
        ASSERT_EQ(r.boxes.size(), 1u);
        std::string name = line.substr(0, line.find(' '));
        EXPECT_EQ(r.boxes[0].rfind("KV0660\n\n" + name, 0), 0u) << r.boxes[0];
    }
}
