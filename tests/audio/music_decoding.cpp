// Every music fixture through the decoders: which library takes it, its
// layout and length, and that decoding it gives that many frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/music_list.h"
#include "formats/sound_decoder.h"
#include "formats/sound_midi.h"
#include "support/test_support.h"

namespace {

std::string fixturePath(const std::string& name) { return std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/audio/" + name; }

}  // namespace

TEST(MusicDecoding, FixturesDecodeToTheirAnnouncedLength)
{
    struct DecodeCase {
        const char* file;
        int channels;
        double rate;
        double seconds;  // length; < 0: not read by any decoder
    };
    const DecodeCase cases[] = {
        {"vorbis_sine.ogg", 1, 8000, 4.0},
        {"vorbis_stereo.ogg", 2, 44100, 3.23},
        {"mp3_silence_id3v1.mp3", 2, 44100, 3.77},
        {"mp3_cbr_id3v2.mp3", 2, 44100, 285232.0 / 4 / 22050},  // its encoder delay and padding are left out
        {"s16_stereo_22k.wav", 2, 22050, 285232.0 / 4 / 22050},
        {"fact_before_fmt.wav", 2, 8000, 3200.0 / 4 / 8000},  // a media framework reads what sound effects refuse
        {"extensible_s32.wav", 1, 44100, 17640.0 / 4 / 44100},
        {"midi_fmt1.mid", 2, formats::synthRate, -2},
        {"midi_fmt0_running.mid", 2, formats::synthRate, -2},
        {"square_4ch.mod", 2, formats::synthRate, 1.92},
        {"SOURCES.md", 0, 0, -1},
    };
    formats::SoundDecoderOptions options;
    options.soundFont = audio::chooseSoundFont("");
    ASSERT_FALSE(options.soundFont.empty()) << "no General MIDI soundfont is installed";
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<formats::SoundDecoder> d = formats::openSoundDecoder(fixturePath(c.file), options);
        if (c.seconds == -1) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->channels(), c.channels);
        EXPECT_EQ(d->rate(), c.rate);
        double seconds = double(d->length()) / d->rate();
        if (c.seconds > 0) {
            EXPECT_NEAR(seconds, c.seconds, 0.03);
        }
        // MIDI lengths come from the tempo map.
        if (c.seconds == -2) {
            std::string bytes = testsupport::readFile(fixturePath(c.file));
            auto info = formats::readMidiFileInfo(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            ASSERT_TRUE(info.has_value());
            EXPECT_NEAR(seconds, info->seconds, 1.0 / d->rate() + 1e-9);
            EXPECT_GT(seconds, 0.5);
        }
        std::vector<float> buffer(4096 * 2);
        int64_t total = 0;
        double energy = 0;
        for (long n; (n = d->decode(buffer.data(), 4096)) > 0;) {
            total += n;
            for (long i = 0; i < n * d->channels(); ++i)
                energy += double(buffer[size_t(i)]) * buffer[size_t(i)];
        }
        EXPECT_NEAR(double(total), double(d->length()), d->rate() * 0.03);
        // Rewinding gives the first frames again.
        ASSERT_TRUE(d->seek(0));
        EXPECT_GT(d->decode(buffer.data(), 1024), 0);
        if (std::string(c.file).find("silence") == std::string::npos) {
            EXPECT_GT(energy, 0.0);
        }
    }
}

TEST(MusicDecoding, MidiTimingFollowsTheTempoMap)
{
    // Two tracks at 96 ticks a beat: 480 ticks at 120 beats a minute (2.5 s),
    // then 192 ticks at 60 (2 s); the last note-off in the second track.
    auto vlq = [](uint32_t v) {
        std::string out(1, char(v & 0x7F));
        while (v >>= 7)
            out.insert(out.begin(), char(0x80 | (v & 0x7F)));
        return out;
    };
    auto track = [](const std::string& events) {
        uint32_t n = uint32_t(events.size());
        return std::string("MTrk") + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + events;
    };
    using namespace std::string_literals;
    std::string tempoTrack = vlq(480) + "\xFF\x51\x03\x0F\x42\x40"s + vlq(0) + "\xFF\x2F\x00"s;
    std::string notes = vlq(0) + "\x90\x3C\x40"s + vlq(600) + "\x3C\x00"s /* running status */ + vlq(72) +
                        "\x80\x3C\x00"s + vlq(0) + "\xFF\x2F\x00"s;
    std::string smf = std::string("MThd\0\0\0\x06\0\x01\0\x02\0\x60", 14) + track(tempoTrack) + track(notes);
    auto info = formats::readMidiFileInfo(std::span(reinterpret_cast<const uint8_t*>(smf.data()), smf.size()));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->tracks, 2);
    EXPECT_NEAR(info->seconds, 4.5, 1e-9);
    // A track cut short is no MIDI file; a damaged event ends its track only.
    std::string cut = smf.substr(0, smf.size() - 3);
    EXPECT_FALSE(formats::readMidiFileInfo(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size())));
}
