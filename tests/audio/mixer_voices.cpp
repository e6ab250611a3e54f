// The mixer driven directly, block by block as an output would pull it:
// where sounds start, what rate and pause do to positions, and that no
// change of a playing voice makes a jump in the output.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/mixer.h"
#include "audio_analysis.h"

using audio::Mixer;
using audio::VoiceState;

namespace {

std::shared_ptr<audio::SoundData> sine(uint32_t rate, double hz, double seconds, double amplitude = 0.5, int channels = 1)
{
    auto d = std::make_shared<audio::SoundData>();
    d->rate = rate;
    d->channels = channels;
    size_t frames = size_t(std::lround(seconds * rate));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            d->frames.push_back(float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    return d;
}

// Pulls `frames` frames in blocks of 512 and appends the left channel.
void pull(Mixer& mixer, size_t frames, std::vector<float>& left, std::vector<float>* right = nullptr)
{
    std::vector<float> block(1024);
    while (frames > 0) {
        int n = int(std::min<size_t>(frames, 512));
        mixer.render(block.data(), n);
        for (int i = 0; i < n; ++i) {
            left.push_back(block[size_t(i) * 2]);
            if (right)
                right->push_back(block[size_t(i) * 2 + 1]);
        }
        frames -= size_t(n);
    }
}

}  // namespace

TEST(MixerVoices, SoundStartsInTheBlockAfterPlayAndEndsAtItsLength)
{
    Mixer mixer;
    audio::VoiceId v = mixer.addSoundVoice(sine(22050, 1000, 0.2), 22050);
    ASSERT_NE(v, 0u);
    std::vector<float> out;
    pull(mixer, 512, out);
    mixer.play(v, 0, false);
    pull(mixer, 48000, out);
    long first = -1, last = -1;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) > 0.01f) {
            if (first < 0)
                first = long(i);
            last = long(i);
        }
    // The first frame of the sound is the first frame of the next block.
    EXPECT_LE(first, 512 + 4);
    EXPECT_NEAR(double(last - first), 0.2 * 48000, 48);
    EXPECT_EQ(mixer.state(v), VoiceState::Stopped);
    EXPECT_NEAR(audiotest::frequency(out, 1000, 4800), 1000.0, 0.5);
}

TEST(MixerVoices, LoopSeamAndRateChangeMakeNoJump)
{
    // 0.2 s of 1 kHz at 22050 Hz holds a whole number of cycles: looping it
    // is a steady tone, and a rate change glides into the new pitch.
    Mixer mixer;
    audio::VoiceId v = mixer.addSoundVoice(sine(22050, 1000, 0.2), 22050);
    mixer.play(v, 0, true);
    std::vector<float> out;
    pull(mixer, 48000, out);
    ASSERT_TRUE(mixer.setRate(v, 33075));
    pull(mixer, 48000, out);
    EXPECT_LT(audiotest::worstJumpRatio(out, 2000, 46000, 1000, 0.5), 1.02);
    EXPECT_NEAR(audiotest::frequency(out, 1000, 46000), 1000.0, 0.5);
    EXPECT_LT(audiotest::worstJumpRatio(out, 48000, 48000, 1500, 0.5), 1.02);
    EXPECT_NEAR(audiotest::frequency(out, 50000, 46000), 1500.0, 0.5);
    EXPECT_EQ(mixer.state(v), VoiceState::Playing);
}

TEST(MixerVoices, PauseKeepsThePositionStopRewinds)
{
    Mixer mixer;
    audio::VoiceId v = mixer.addSoundVoice(sine(44100, 500, 2.0), 44100);
    std::vector<float> out;
    mixer.play(v, 0, false);
    pull(mixer, 24000, out);  // 0.5 s
    mixer.pause(v);
    pull(mixer, 4800, out);
    EXPECT_EQ(mixer.state(v), VoiceState::Paused);
    EXPECT_NEAR(double(mixer.position(v)), 0.5 * 44100, 0.011 * 44100);
    // Paused means silent once the fade is over.
    EXPECT_LT(audiotest::rms(out, 24000 + 480, 4000), 1e-4);
    mixer.resume(v, false);
    pull(mixer, 24000, out);
    EXPECT_NEAR(double(mixer.position(v)), 1.0 * 44100, 0.011 * 44100);
    mixer.stop(v);
    pull(mixer, 512, out);
    EXPECT_EQ(mixer.state(v), VoiceState::Stopped);
    EXPECT_EQ(mixer.position(v), 0);
    // Pausing, resuming and stopping all ramp: past the ringing of the
    // sound's own sudden start, no frame jumps more than the tone itself does.
    EXPECT_LT(audiotest::worstJumpRatio(out, 2000, out.size() - 2000, 500, 0.5), 1.02);
}

TEST(MixerVoices, ManyVoicesAddUp)
{
    // 64 copies of the same tone at -36 dB each add up to the tone at 0 dB
    // less 36 dB plus 20*log10(64) = 36.1 dB.
    Mixer mixer;
    auto data = sine(48000, 440, 1.0, 0.5);
    std::vector<audio::VoiceId> voices;
    for (int i = 0; i < 64; ++i) {
        voices.push_back(mixer.addSoundVoice(data, 48000));
        mixer.setGain(voices.back(), -3600, 0);
        mixer.play(voices.back(), 0, false);
    }
    std::vector<float> out;
    pull(mixer, 24000, out);
    double level = audiotest::db(audiotest::rms(out, 4800, 14400) / (0.5 / std::sqrt(2.0)));
    EXPECT_NEAR(level, -36.0 + 20 * std::log10(64.0), 0.1);
    for (audio::VoiceId v : voices)
        mixer.removeVoice(v);
    pull(mixer, 1024, out);
    EXPECT_LT(audiotest::rms(out, out.size() - 256, 256), 1e-6);
}
