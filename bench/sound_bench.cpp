// Sound: what the mixer costs per voice against SDL's own mixing loop, how
// clean its resampling is (and how the two resampler libraries compare), how
// long a W@PLAY takes to be heard, and what decoding music costs.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/music_list.h"
#include "audio/sound_device.h"
#include "formats/sound_decoder.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<audio::SoundData> tone(uint32_t rate, int channels, double hz, double seconds, double amplitude)
{
    auto d = std::make_shared<audio::SoundData>();
    d->rate = rate;
    d->channels = channels;
    for (size_t i = 0; i < size_t(seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            d->frames.push_back(float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    return d;
}

constexpr int voiceCount = 64;
constexpr int blockFrames = 512;

// 64 looping voices at mixed rates, volumes and pans.
void BM_MixerVoices(benchmark::State& state)
{
    const uint32_t rates[] = {11025, 22050, 32000, 44100, 48000, 8000, 16000, 24000};
    audio::Mixer mixer;
    std::mt19937 random(7);
    for (int i = 0; i < voiceCount; ++i) {
        uint32_t rate = rates[i % 8];
        audio::VoiceId v = mixer.addSoundVoice(tone(rate, 1 + i % 2, 200.0 + 37 * i, 1.0, 0.1), rate);
        mixer.setGain(v, -int(random() % 3000), int(random() % 20001) - 10000);
        mixer.play(v, 0, true);
    }
    std::vector<float> out(blockFrames * 2);
    mixer.render(out.data(), blockFrames);  // takes the posted voices in
    int64_t frames = 0;
    for (auto _ : state) {
        mixer.render(out.data(), blockFrames);
        benchmark::DoNotOptimize(out.data());
        frames += blockFrames;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_voice_frame"] =
        benchmark::Counter(double(frames) * voiceCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same number of voices summed by SDL_MixAudioFormat, already at the
// output rate and format (SDL's loop neither resamples nor pans).
void BM_SdlMixLoop(benchmark::State& state)
{
    std::vector<std::vector<float>> voices;
    for (int i = 0; i < voiceCount; ++i) {
        auto d = tone(48000, 2, 200.0 + 37 * i, 1.0, 0.1);
        voices.push_back(d->frames);
    }
    std::vector<float> out(blockFrames * 2);
    size_t at = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int i = 0; i < voiceCount; ++i)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(&voices[size_t(i)][at * 2]),
                               AUDIO_F32SYS, blockFrames * 2 * sizeof(float), 100 + i % 28);
        at = (at + blockFrames) % (48000 - blockFrames);
        benchmark::DoNotOptimize(out.data());
        frames += blockFrames;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_voice_frame"] =
        benchmark::Counter(double(frames) * voiceCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Everything but the tone, in dB below it: a least-squares fit of the
// expected sine is taken out of the signal and what remains is measured.
double residualDb(const std::vector<float>& y, size_t from, size_t count, double hz, double rate)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < from + count; ++i) {
        double t = 2 * M_PI * hz * double(i) / rate, s = std::sin(t), c = std::cos(t);
        ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double rest = 0, toneEnergy = 0;
    for (size_t i = from; i < from + count; ++i) {
        double t = 2 * M_PI * hz * double(i) / rate, m = a * std::sin(t) + b * std::cos(t);
        toneEnergy += m * m;
        rest += (y[i] - m) * (y[i] - m);
    }
    return 10 * std::log10(rest / toneEnergy);
}

// A 10 kHz tone in a file at state.range(0) Hz, played at W@TEMPO 1.37
// through the mixer: the level of everything the resampling added.
void BM_MixerResamplingQuality(benchmark::State& state)
{
    uint32_t fileRate = uint32_t(state.range(0));
    uint32_t played = uint32_t(double(fileRate) * double(1.37f));
    double heard = 10000.0 * played / fileRate;
    double level = 0;
    for (auto _ : state) {
        audio::Mixer mixer;
        audio::VoiceId v = mixer.addSoundVoice(tone(fileRate, 1, 10000, 2.0, 0.5), fileRate);
        mixer.setRate(v, played);
        mixer.play(v, 0, false);
        std::vector<float> block(blockFrames * 2), left;
        for (int i = 0; i < 48000 / blockFrames; ++i) {
            mixer.render(block.data(), blockFrames);
            for (int k = 0; k < blockFrames; ++k)
                left.push_back(block[size_t(k) * 2]);
        }
        level = residualDb(left, 9600, 28800, heard, 48000);
    }
    state.counters["images_and_aliasing_dB"] = level;
}

// The same conversion by each library and quality, one channel, for the
// choice of resampler: level of the products and time per output frame.
void BM_ResamplerLibraries(benchmark::State& state)
{
    const int which = int(state.range(0));
    const double in = 30208, out = 48000;  // 22050 Hz played at W@TEMPO 1.37
    const size_t n = size_t(in * 2);
    std::vector<float> src(n), dst(size_t(out * 2) + 4096);
    for (size_t i = 0; i < n; ++i)
        src[i] = float(0.5 * std::sin(2 * M_PI * 13700 * double(i) / in));
    size_t made = 0;
    for (auto _ : state) {
        made = 0;
        if (which < 2) {
            soxr_quality_spec_t q = soxr_quality_spec(which == 0 ? SOXR_HQ : SOXR_MQ, 0);
            soxr_runtime_spec_t rt = soxr_runtime_spec(1);
            soxr_t s = soxr_create(in, out, 1, nullptr, nullptr, &q, &rt);
            for (size_t p = 0; p < n; p += 256) {
                size_t used = 0, got = 0;
                soxr_process(s, &src[p], std::min<size_t>(256, n - p), &used, &dst[made], dst.size() - made, &got);
                made += got;
            }
            soxr_delete(s);
        } else {
            int error = 0;
            SRC_STATE* s = src_new(which == 2 ? SRC_SINC_FASTEST : SRC_SINC_MEDIUM_QUALITY, 1, &error);
            for (size_t p = 0; p < n; p += 256) {
                SRC_DATA d{};
                d.data_in = &src[p];
                d.input_frames = long(std::min<size_t>(256, n - p));
                d.data_out = &dst[made];
                d.output_frames = long(dst.size() - made);
                d.src_ratio = out / in;
                src_process(s, &d);
                made += size_t(d.output_frames_gen);
            }
            src_delete(s);
        }
    }
    state.SetLabel(which == 0 ? "soxr HQ" : which == 1 ? "soxr MQ" : which == 2 ? "libsamplerate sinc fastest" : "libsamplerate sinc medium");
    state.counters["products_dB"] = residualDb(dst, 4800, 28800, 13700, out);
    state.counters["ns_per_out_frame"] =
        benchmark::Counter(double(made) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// From a play request to the output pull that carries the sound's first
// frame, through the real-time null sink, at random moments between pulls.
// The sound starts at the first frame of that pull (checked in the
// capture); a device then needs its own buffer's time to play it out.
void BM_PlayLatency(benchmark::State& state)
{
    testsupport::TempDir dir;
    std::mt19937 random(3);
    double totalMs = 0, worstMs = 0;
    int runs = 0, buffer = 0, misplaced = 0;
    for (auto _ : state) {
        std::string path = (dir / ("capture" + std::to_string(runs) + ".wav")).string();
        uint64_t requested = 0;
        {
            audio::SoundDevice device(true, path);
            auto v = device.mixer().addSoundVoice(tone(44100, 1, 1000, 0.2, 0.5), 44100);
            std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 10000));
            requested = device.mixer().framesRendered();
            auto t0 = Clock::now();
            device.mixer().play(v, 0, false);
            while (device.mixer().framesRendered() == requested)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            totalMs += ms;
            worstMs = std::max(worstMs, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            buffer = device.bufferFrames();
        }
        std::string bytes = testsupport::readFile(path);
        for (size_t i = 58; i + 4 <= bytes.size(); i += 8) {
            float s;
            std::memcpy(&s, bytes.data() + i, 4);
            if (std::fabs(s) > 1e-6f) {
                misplaced += (i - 58) / 8 != requested;
                break;
            }
        }
        ++runs;
    }
    state.counters["play_to_pull_ms"] = totalMs / runs;
    state.counters["worst_ms"] = worstMs;
    state.counters["sound_not_at_pull_start"] = misplaced;
    state.counters["null_sink_buffer_ms"] = buffer * 1000.0 / 48000;
    state.counters["device_buffer_ms"] = 512 * 1000.0 / 48000;
}

// Decoding a piece as fast as possible: the share of one core it takes to
// decode it in real time.
void BM_MusicDecoding(benchmark::State& state)
{
    const char* files[] = {"vorbis_stereo.ogg", "mp3_cbr_id3v2.mp3", "midi_fmt1.mid"};
    std::string path = std::string(VINDARA_SOURCE_DIR) + "/tests/fixtures/audio/" + files[state.range(0)];
    formats::SoundDecoderOptions options;
    options.soundFont = audio::chooseSoundFont("");
    double audioSeconds = 0, cpuSeconds = 0;
    for (auto _ : state) {
        auto d = formats::openSoundDecoder(path, options);
        if (!d) {
            state.SkipWithError("cannot decode");
            return;
        }
        std::vector<float> buffer(4096 * 2);
        auto t0 = Clock::now();
        int64_t frames = 0;
        for (long n; (n = d->decode(buffer.data(), 4096)) > 0;)
            frames += n;
        cpuSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        audioSeconds += double(frames) / d->rate();
    }
    state.SetLabel(files[state.range(0)]);
    state.counters["core_share_percent"] = 100.0 * cpuSeconds / audioSeconds;
}

}  // namespace

BENCHMARK(BM_MixerVoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlMixLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerResamplingQuality)->Arg(22050)->Arg(44100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerLibraries)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayLatency)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MusicDecoding)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
