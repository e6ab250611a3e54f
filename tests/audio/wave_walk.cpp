// The RIFF/WAVE walk and the sample layouts sound effects accept, on the real
// files of the fixture folder and on small files that show one fault each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wave_file.h"
#include "support/test_support.h"

using formats::WaveWalkStatus;

namespace {

// Reads the file by a path under the source tree, so the result does not depend on the directory
// the tests are started from.
std::vector<uint8_t> fixture(const std::string& name)
{
    std::string bytes = testsupport::readFile(std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/audio/" + name);
    return {bytes.begin(), bytes.end()};
}

// Low byte first, as RIFF stores numbers: 16 gives 10 00 00 00 in hex. The brace list builds the
// string from four separate chars, so zero bytes stay in it.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }

// The size field counts the body alone, and no pad byte follows an odd body. Tests that want one
// append it themselves, which lets them build both forms.
std::string chunk(const std::string& id, const std::string& body) { return id + le32(uint32_t(body.size())) + body; }

// Builds the 16-byte format description. A `blockAlign` of 0 means derive it: 2 channels of 16
// bits give 4. Pass it explicitly to make it disagree with the other fields, or when the division
// would give 0, as with one channel of 4 bits.
std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign = 0)
{
    if (blockAlign == 0)
        blockAlign = uint16_t(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign) + le16(bits);
}

std::vector<uint8_t> riff(const std::string& chunks)
{
    // The RIFF size counts the WAVE tag as well as the chunks, hence the 4. A 24-byte format chunk
    // and a 16-byte data chunk give 44, in a file of 52 bytes.
    std::string all = "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
    return {all.begin(), all.end()};
}

const std::string pcm16Mono = fmtBody(1, 1, 22050, 16);
// Four 16-bit samples: 0, 32767, -32768 and 16384. The explicit length is needed because the
// literal starts with a zero byte, which would otherwise end it.
const std::string fourFrames = std::string("\x00\x00\xff\x7f\x00\x80\x00\x40", 8);

}  // namespace

TEST(WaveWalk, FixturesLoadOrAreRefusedAsTheirLayoutSays)
{
    struct FixtureCase {
        const char* file;
        bool walks;
        bool plays;
        int channels;
        uint32_t rate;
        // Data bytes divided by the bytes of one frame: 285232 / 4 is 71308 frames of 16-bit
        // stereo.
        size_t frames;
    };
    const FixtureCase cases[] = {
        {"u8_mono_11k.wav", true, true, 1, 11025, 35654},
        {"s16_stereo_22k.wav", true, true, 2, 22050, 285232 / 4},
        {"s16_mono_22k.wav", true, true, 1, 22050, 10368 / 2},
        {"list_before_data.wav", true, true, 2, 44100, 20480 / 4},
        {"u8_stereo_list.wav", true, true, 2, 8000, 2048 / 2},
        {"pad_chunk.wav", true, true, 1, 22050, 44064 / 2},
        {"list_after_data.wav", true, true, 1, 44100, 8820 / 2},
        {"float32_fact.wav", true, true, 2, 44100, 3528 / 8},
        {"float32_peak.wav", true, true, 2, 8000, 6400 / 8},
        {"extensible_s32.wav", true, true, 1, 44100, 17640 / 4},
        {"fact_before_fmt.wav", false, false, 0, 0, 0},
        {"vorbis_sine.ogg", false, false, 0, 0, 0},
        {"mp3_cbr_id3v2.mp3", false, false, 0, 0, 0},
        {"midi_fmt1.mid", false, false, 0, 0, 0},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = fixture(c.file);
        // An empty file is refused too, so without this check an empty fixture could pass the rows
        // that expect a refusal.
        ASSERT_FALSE(bytes.empty());
        formats::WaveWalk walk = formats::walkWaveFile(bytes);
        EXPECT_EQ(walk.status == WaveWalkStatus::Ok, c.walks);
        formats::WaveSamples samples;
        // Called even when the walk failed: decoding must then return false rather than rely on
        // the caller having checked the status.
        EXPECT_EQ(formats::decodeWaveSamples(walk, bytes, samples), c.plays);
        if (c.plays) {
            EXPECT_EQ(samples.channels, c.channels);
            EXPECT_EQ(samples.sampleRate, c.rate);
            EXPECT_EQ(samples.frameCount(), c.frames);
        }
    }
}

TEST(WaveWalk, ChunkOrderAndOddSizes)
{
    const std::string data = chunk("data", fourFrames);
    const std::string fmt = chunk("fmt ", pcm16Mono);
    struct WalkCase {
        const char* what;
        std::vector<uint8_t> file;
        bool walks;
    };
    // The three-byte "junk" rows differ only in the pad byte, and the walk must find the data
    // chunk at either offset. The short format chunk has 14 of 16 bytes, so it lacks the bits
    // field.
    const WalkCase cases[] = {
        {"format then data", riff(fmt + data), true},
        {"list between format and data", riff(fmt + chunk("LIST", "INFOxxxx") + data), true},
        {"fact before format", riff(chunk("fact", le32(4)) + fmt + data), false},
        {"list before format", riff(chunk("LIST", "INFO") + fmt + data), false},
        {"no data chunk", riff(fmt + chunk("LIST", "INFO")), false},
        {"ends inside a chunk header", riff(fmt + "LI"), false},
        {"chunk size past the end", riff(fmt + "junk" + le32(0x7FFFFFFF) + data), false},
        {"odd chunk without its pad byte", riff(fmt + chunk("junk", "abc") + data), true},
        {"odd chunk with its zero pad byte", riff(fmt + chunk("junk", "abc") + std::string(1, '\0') + data), true},
        {"odd format chunk with its pad byte", riff(chunk("fmt ", pcm16Mono + "x") + std::string(1, '\0') + data), true},
        {"format chunk shorter than a description", riff(chunk("fmt ", pcm16Mono.substr(0, 14)) + data), false},
        {"lower-case magic", [] { auto f = riff(chunk("fmt ", pcm16Mono) + chunk("data", fourFrames)); f[0] = 'r'; return f; }(), false},
        {"empty file", {}, false},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        formats::WaveWalk walk = formats::walkWaveFile(c.file);
        EXPECT_EQ(walk.status == WaveWalkStatus::Ok, c.walks);
        if (c.walks) {
            formats::WaveSamples samples;
            ASSERT_TRUE(formats::decodeWaveSamples(walk, c.file, samples));
            ASSERT_EQ(samples.frameCount(), 4u);
            // Full-scale samples show that decoding began on the right byte: data found one byte
            // off would still give plausible frames, but not these values.
            EXPECT_FLOAT_EQ(samples.frames[1], 32767.0f / 32768.0f);
            EXPECT_FLOAT_EQ(samples.frames[2], -1.0f);
        }
    }
}

TEST(WaveWalk, LayoutsThePlayerPlays)
{
    struct LayoutCase {
        const char* what;
        std::string fmt;
        std::string data;
        bool plays;
    };
    // After the 16 basic bytes comes an extension of 22: 2 for valid bits, 4 for the channel mask
    // and 16 for the subformat, which begins with 3, the float tag.
    std::string extensibleFloat = fmtBody(0xFFFE, 1, 48000, 32) + le16(22) + le16(32) + le32(4) + le16(3) +
                                  std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // The refused 24-bit and three-channel rows hold six bytes, which is two frames and one frame,
    // so the layout is what gets them refused. "No whole frame" has two bytes where a frame takes
    // four.
    const LayoutCase cases[] = {
        {"8-bit mono", fmtBody(1, 1, 11025, 8), "\x80\xff", true},
        {"16-bit stereo", fmtBody(1, 2, 22050, 16), fourFrames, true},
        {"24-bit plain PCM", fmtBody(1, 1, 44100, 24), "abcdef", false},
        {"three plain PCM channels", fmtBody(1, 3, 44100, 16), "abcdef", false},
        {"ADPCM", fmtBody(2, 1, 22050, 4, 256), std::string(256, 'x'), false},
        {"block alignment disagrees", fmtBody(1, 1, 22050, 16, 4), fourFrames, false},
        {"rate below 100 Hz", fmtBody(1, 1, 50, 16), fourFrames, false},
        {"rate above 200000 Hz", fmtBody(1, 1, 250000, 16), fourFrames, false},
        {"no whole frame", fmtBody(1, 2, 22050, 16), "ab", false},
        {"extensible float", extensibleFloat, std::string("\x00\x00\x80\x3f", 4), true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = riff(chunk("fmt ", c.fmt) + chunk("data", c.data));
        formats::WaveWalk walk = formats::walkWaveFile(file);
        // Even unplayable layouts must pass the walk, which judges structure only; the refusal has
        // to come from decoding.
        ASSERT_EQ(walk.status, WaveWalkStatus::Ok);
        formats::WaveSamples samples;
        EXPECT_EQ(formats::decodeWaveSamples(walk, file, samples), c.plays);
    }
}

TEST(WaveWalk, DataCutShortPlaysWhatIsThere)
{
    // The data chunk claims 8 frames, the file holds 3 and a half.
    std::vector<uint8_t> file = riff(chunk("fmt ", pcm16Mono) + "data" + le32(16) + fourFrames.substr(0, 7));
    formats::WaveWalk walk = formats::walkWaveFile(file);
    ASSERT_EQ(walk.status, WaveWalkStatus::Ok);
    // The walk reports the size written in the chunk header, not the seven bytes present.
    EXPECT_EQ(walk.declaredBytes, 16u);
    formats::WaveSamples samples;
    ASSERT_TRUE(formats::decodeWaveSamples(walk, file, samples));
    // Seven bytes at two per frame make three frames; the odd last byte is dropped.
    EXPECT_EQ(samples.frameCount(), 3u);
}
