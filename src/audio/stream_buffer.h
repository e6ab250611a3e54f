// The frames of one streamed piece between its decoder and the mixer: a ring
// of frames indexed by their position in the piece, written ahead by the
// decoder thread and read by the mixer thread. Neither side waits for the
// other: the decoder writes no further than the ring's room past the oldest
// frame the mixer may still read, and the mixer plays silence for frames not
// yet decoded.
//
// Seeking starts a new epoch: the command side asks for it, the mixer moves
// its voice to it (and stops reading the old frames), and only then does the
// decoder seek and refill from the new position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio {

class StreamBuffer {
public:
    StreamBuffer(int channels, size_t capacityFrames);

    int channels() const { return channels_; }
    size_t capacity() const { return capacity_; }

    // --- Command side ---
    // Asks for the piece from `position` on; returns the new epoch, which
    // the play message hands to the mixer.
    uint32_t requestSeek(int64_t position);

    // --- Decoder side ---
    // The seek to carry out, once the mixer has left the old epoch.
    bool seekPending(int64_t& position, uint32_t& epoch) const;
    // Empties the ring at `position` for `epoch`.
    void restartAt(int64_t position, uint32_t epoch);
    // Frames the decoder may write now.
    size_t room() const;
    int64_t writePosition() const { return write_.load(std::memory_order_relaxed); }
    // Appends frames (no more than room()).
    void append(const float* frames, size_t count);
    // Marks the end of the piece at the current write position.
    void markEnd();
    bool ended() const { return end_.load(std::memory_order_acquire) >= 0; }

    // --- Mixer side ---
    // True while the decoder serves `epoch`.
    bool serving(uint32_t epoch) const { return bufferEpoch_.load(std::memory_order_acquire) == epoch; }
    // The first frame of the epoch being served.
    int64_t basePosition() const { return base_.load(std::memory_order_acquire); }
    // Copies frames from `position` on, as many as are decoded (up to n).
    size_t read(int64_t position, size_t n, float* out) const;
    // The end position once known, else -1.
    int64_t endPosition() const { return end_.load(std::memory_order_acquire); }
    // The mixer keeps frames from `position` on (a paused piece resumes there).
    void keepFrom(int64_t position) { floor_.store(position, std::memory_order_release); }
    // The mixer has left every epoch before `epoch`.
    void enterEpoch(uint32_t epoch) { mixerEpoch_.store(epoch, std::memory_order_release); }

private:
    int channels_;
    size_t capacity_;
    std::vector<float> ring_;
    std::atomic<int64_t> seekTarget_{0};
    std::atomic<uint32_t> requestEpoch_{0};
    std::atomic<uint32_t> mixerEpoch_{0};
    std::atomic<uint32_t> bufferEpoch_{0};
    std::atomic<int64_t> base_{0};   // first frame of the epoch held
    std::atomic<int64_t> write_{0};  // one past the last frame written
    std::atomic<int64_t> floor_{0};  // oldest frame the mixer may still read
    std::atomic<int64_t> end_{-1};
};

}  // namespace audio
