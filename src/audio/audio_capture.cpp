/*
 * Records played samples to a float WAVE file without making the thread that delivers them wait
 * for the disk. push copies frames into a ring and moves write_; a writer thread drains the ring
 * to the file and moves read_. finish stops that thread, drains the rest and completes the header.
 */
#include "audio/audio_capture.h"

#include <algorithm>
#include <chrono>

#include "formats/wave_file.h"
#include "platform/audio/audio_output.h"

namespace audio {

namespace {
constexpr size_t ringSamples = size_t(platform::audioRate) * platform::audioChannels * 8;  // 8 s
}

std::unique_ptr<AudioCapture> AudioCapture::open(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "vindara: VINDARA_AUDIO_CAPTURE: cannot write %s\n", path.c_str());
        return nullptr;
    }
    std::unique_ptr<AudioCapture> c(new AudioCapture());
    c->file_ = file;
    c->path_ = path;
    c->ring_.resize(ringSamples);
    // Holds a frame count of 0 until finish writes the real one over it.
    std::vector<uint8_t> header = formats::floatWaveHeader(platform::audioRate, platform::audioChannels, 0);
    std::fwrite(header.data(), 1, header.size(), file);
    // Started last, since the writer uses the file and the ring at once.
    c->writer_ = std::thread([p = c.get()] { p->writerLoop(); });
    return c;
}

AudioCapture::~AudioCapture() { finish(); }

void AudioCapture::push(const float* interleaved, int frames)
{
    size_t samples = size_t(frames) * platform::audioChannels;
    uint64_t w = write_.load(std::memory_order_relaxed);
    uint64_t r = read_.load(std::memory_order_acquire);
    // Both counters only grow, so w - r is the number of samples waiting. A block that does not
    // fit is dropped whole, never overwriting unread samples.
    if (w - r + samples > ring_.size()) {
        dropped_ += uint64_t(frames);
        return;
    }
    for (size_t i = 0; i < samples; ++i)
        ring_[(w + i) % ring_.size()] = interleaved[i];
    // Release order makes the samples visible before the new count that announces them.
    write_.store(w + samples, std::memory_order_release);
}

size_t AudioCapture::drain()
{
    uint64_t r = read_.load(std::memory_order_relaxed);
    uint64_t w = write_.load(std::memory_order_acquire);
    size_t total = 0;
    while (r < w) {
        size_t at = size_t(r % ring_.size());
        // Stops at the ring's end; samples that wrap round are written by a second pass.
        size_t n = size_t(std::min<uint64_t>(w - r, ring_.size() - at));
        std::fwrite(&ring_[at], sizeof(float), n, file_);
        r += n;
        total += n;
    }
    read_.store(r, std::memory_order_release);
    framesWritten_ += total / platform::audioChannels;
    return total;
}

void AudioCapture::writerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        drain();
    }
}

void AudioCapture::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finished_)
            return;
        finished_ = true;
        stop_ = true;
    }
    wake_.notify_all();
    // drain allows one reader at a time, so the thread must have ended before the last call.
    writer_.join();
    drain();
    std::vector<uint8_t> header = formats::floatWaveHeader(platform::audioRate, platform::audioChannels, framesWritten_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
    if (dropped_ > 0)
        std::fprintf(stderr, "vindara: the audio capture lost %llu frames (the disk was too slow)\n",
                     static_cast<unsigned long long>(dropped_.load()));
}

}  // namespace audio
