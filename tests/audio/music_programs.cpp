// Music played by whole programs: the two times in hundredths of a second
// and the end rule, pause and stop, the absolute rate, volume and balance,
// the real formats, and the errors of M@ commands.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_analysis.h"
#include "sound_programs.h"

using namespace audiotest;
using testsupport::showSlot;

namespace {

const std::string pieceName = ".const 10 \"piece.wav\"\n";

std::vector<long> numbers(const SoundRun& r)
{
    std::vector<long> out;
    for (const std::string& b : r.boxes)
        out.push_back(std::stol(b));
    return out;
}

}  // namespace

TEST(MusicPrograms, TimesCountDownToZeroAtTheEndAndPlayStartsOver)
{
    if (!timedAgainstTheSink())
        GTEST_SKIP() << "timed against the sink; compare mode is too slow for it";
    // 0.8 s of tone: LTIME 80; RTIME equals it before playing, is 0 after
    // the end (also much later), and M@PLAY plays the piece again.
    std::string body = "command M@LOAD 30 10\ncommand M@LTIME 31 30\ncommand M@RTIME 32 30\ncommand M@PLAY 0 30\n" +
                       sleepMs(400) + "command M@RTIME 33 30\n" + sleepMs(700) + "command M@RTIME 34 30\n" + sleepMs(300) +
                       "command M@RTIME 35 30\ncommand M@PLAY 0 30\n" + sleepMs(200) + "command M@RTIME 36 30\n" +
                       showSlot(31) + showSlot(32) + showSlot(33) + showSlot(34) + showSlot(35) + showSlot(36);
    SoundRun r = runSound(body, {{"piece.wav", sineWave(22050, 2, 440, 0.8)}}, pieceName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    std::vector<long> t = numbers(r);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0], 80);
    EXPECT_EQ(t[1], 80);
    EXPECT_NEAR(double(t[2]), 40, 8);  // the run's own timing, on a busy machine too
    EXPECT_EQ(t[3], 0);
    EXPECT_EQ(t[4], 0);
    EXPECT_NEAR(double(t[5]), 60, 8);
    // Two stretches of sound in the capture: the whole piece, then its start again.
    long first = onset(r.capture, 0.01f);
    ASSERT_GE(first, 0);
    long gap = -1;
    for (size_t i = size_t(first); i + 4800 < r.capture.frames(); ++i)
        if (rms(r.capture.left, i, 4800) < 1e-6) {
            gap = long(i);
            break;
        }
    EXPECT_NEAR(double(gap - first) / 48000, 0.8, 0.01);
    EXPECT_GE(onset(r.capture, 0.01f, size_t(gap)), 0);
}

TEST(MusicPrograms, PauseKeepsTheTimeStopRewinds)
{
    if (!timedAgainstTheSink())
        GTEST_SKIP() << "timed against the sink; compare mode is too slow for it";
    std::string body = "command M@LOAD 30 10\ncommand M@PLAY 0 30\n" + sleepMs(300) + "command M@PAUSE 0 30\n" +
                       "command M@RTIME 31 30\n" + sleepMs(300) + "command M@RTIME 32 30\ncommand M@PLAY 0 30\n" + sleepMs(300) +
                       "command M@RTIME 33 30\ncommand M@PAUSE 0 30\ncommand M@STOP 0 30\ncommand M@RTIME 34 30\n" +
                       "command M@PLAY 0 30\n" + sleepMs(100) + "command M@RTIME 35 30\n" +
                       showSlot(31) + showSlot(32) + showSlot(33) + showSlot(34) + showSlot(35);
    SoundRun r = runSound(body, {{"piece.wav", sineWave(44100, 1, 440, 2.0)}}, pieceName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    std::vector<long> t = numbers(r);
    ASSERT_EQ(t.size(), 5u);
    // A sleep may last longer than asked on a busy machine, never shorter:
    // the times are bounded from the side the sleeps cannot move.
    EXPECT_LE(t[0], 170 + 8);
    EXPECT_GT(t[0], 0);
    EXPECT_EQ(t[1], t[0]);  // paused: time stands still
    EXPECT_LE(t[2], t[0] - 30 + 8);
    EXPECT_GE(t[2], 0);
    EXPECT_EQ(t[3], 200);   // stopped: back at the start, though the paused flag was set
    EXPECT_LE(t[4], 190 + 8);
    EXPECT_GT(t[4], t[2]);  // the new play started from the beginning
}

TEST(MusicPrograms, RateIsAbsoluteAndChangesPitch)
{
    if (!timedAgainstTheSink())
        GTEST_SKIP() << "timed against the sink; compare mode is too slow for it";
    struct RateStep {
        float rate;
        double hz;
    };
    const RateStep steps[] = {{2.0f, 880}, {2.0f, 880}, {0.0f, 440}, {0.5f, 220}};
    std::string body = "command M@LOAD 30 10\ncommand M@PLAY 0 30\n" + sleepMs(300);
    for (const RateStep& s : steps)
        body += setSlots({{21, floatWord(s.rate)}}) + "command M@TEMPO 0 30 21\n" + sleepMs(300);
    SoundRun r = runSound(body, {{"piece.wav", sineWave(44100, 1, 440, 3.0)}}, pieceName);
    ASSERT_EQ(r.exitCode(), 0) << r.err();
    long start = onset(r.capture, 0.01f);
    ASSERT_GE(start, 0);
    EXPECT_NEAR(frequency(r.capture.left, size_t(start) + 2400, 9600), 440, 0.5);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        size_t from = size_t(start) + size_t((i + 1) * 0.3 * 48000 + 0.05 * 48000);
        EXPECT_NEAR(frequency(r.capture.left, from, 9600), steps[i].hz, 0.5);
    }
}

TEST(MusicPrograms, VolumeAndBalanceAreClamped)
{
    if (!timedAgainstTheSink())
        GTEST_SKIP() << "timed against the sink; compare mode is too slow for it";
    struct LevelCase {
        int32_t volume, balance;
        double leftDb, rightDb;
    };
    const LevelCase cases[] = {{-3, 0, -200, -200}, {10000, 20000, -200, 0}, {7000, -2000, -30, -50}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
        std::string body = setSlots({{21, uint32_t(c.volume)}, {22, uint32_t(c.balance)}}) +
                           "command M@LOAD 30 10\ncommand M@VOL 0 30 21\ncommand M@PAN 0 30 22\ncommand M@PLAY 0 30\n" +
                           sleepMs(500);
        SoundRun r = runSound(body, {{"piece.wav", sineWave(44100, 1, 1000, 1.0)}}, pieceName);
        ASSERT_EQ(r.exitCode(), 0) << r.err();
        // Measured from the run's first frame: the piece starts within the first 150 ms.
        for (auto [side, expected] : {std::pair{&r.capture.left, c.leftDb}, std::pair{&r.capture.right, c.rightDb}}) {
            double level = db(rms(*side, 9600, 9600) / (0.5 / std::sqrt(2.0)));
            if (expected <= -200)
                EXPECT_LT(level, -150);
            else
                EXPECT_NEAR(level, expected, 0.05);
        }
    }
}

TEST(MusicPrograms, RealFormatsPlay)
{
    // Each piece is heard; MIDI through the bundled soundfont, modules through the module player.
    const char* files[] = {"vorbis_stereo.ogg", "mp3_cbr_id3v2.mp3", "midi_fmt1.mid", "square_4ch.mod"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string name = std::string("piece") + std::strrchr(file, '.');
        SoundRun r = runSound("command M@LOAD 30 10\ncommand M@PLAY 0 30\n" + sleepMs(1000) + "command M@LTIME 31 30\n" +
                                  showSlot(31),
                              {{name, fixtureBytes(file)}}, ".const 10 \"" + name + "\"\n");
        ASSERT_EQ(r.exitCode(), 0) << r.err();
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_GT(std::stol(r.boxes[0]), 100);
        EXPECT_GT(db(rms(r.capture.left, 0, r.capture.frames())), -50);
    }
}

TEST(MusicPrograms, Errors)
{
    struct ErrorCase {
        const char* what;
        std::string body;
        std::map<std::string, std::string> files;
        const char* start;
    };
    const std::string wav = sineWave(22050, 1, 440, 0.2);
    const ErrorCase cases[] = {
        {"missing file", "command M@LOAD 30 10\n", {}, "KV0680\n\nM@LOAD"},
        {"text named like music", "command M@LOAD 30 10\n", {{"piece.wav", "just some text, not music at all\n"}}, "KV0720\n\nM@LOAD"},
        {"a sound handle", "command W@LOAD 31 10\ncommand M@PLAY 0 31\n", {{"piece.wav", wav}}, "KV0660\n\nM@PLAY"},
        {"a released piece", "command M@LOAD 30 10\ncommand M@RELEASE 0 30\ncommand M@RTIME 32 30\n", {{"piece.wav", wav}},
         "KV0660\n\nM@RTIME"},
        {"a music handle given to W@", "command M@LOAD 30 10\ncommand W@VOL 0 30 30\n", {{"piece.wav", wav}}, "KV0660\n\nW@VOL"},
        {"a negative rate", "command M@LOAD 30 10\n" + setSlots({{21, floatWord(-1.0f)}}) + "command M@TEMPO 0 30 21\n",
         {{"piece.wav", wav}}, "KV0630\n\nM@TEMPO"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        SoundRun r = runSound(c.body + showSlot(30), c.files, pieceName);
        EXPECT_EQ(r.exitCode(), 2);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].rfind(c.start, 0), 0u) << r.boxes[0];
    }
}
