// Everything the mixer produces, written to a WAV file (48 000 Hz, 2
// channels, 32-bit float) for tests and for users who want a recording.
// The output thread hands blocks over without waiting; a writer thread
// of the capture's own puts them on disk, and finish() completes the header.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class AudioCapture {
public:
    // Null (after a line on standard error) when the file cannot be made.
    static std::unique_ptr<AudioCapture> open(const std::string& path);
    ~AudioCapture();  // finishes the file

    // Output thread: appends interleaved stereo frames. Never waits; if the
    // writer has fallen more than a few seconds behind, frames are dropped
    // and counted.
    void push(const float* interleaved, int frames);

    // Writes what is left and completes the header; later pushes are ignored.
    void finish();

    uint64_t droppedFrames() const { return dropped_.load(); }

private:
    AudioCapture() = default;
    void writerLoop();
    size_t drain();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<float> ring_;
    std::atomic<uint64_t> write_{0}, read_{0};  // in samples
    std::atomic<uint64_t> dropped_{0};
    uint64_t framesWritten_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool finished_ = false;
    std::thread writer_;
};

}  // namespace audio
