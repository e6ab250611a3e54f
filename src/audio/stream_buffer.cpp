/*
 * Hands decoded frames from the decoder thread to the mixer thread without a lock, using atomic
 * positions and epoch numbers. A seek passes through three counters in turn: the request raises
 * the first, the mixer enters that epoch, and the decoder then restarts the ring and publishes it
 * as served. Positions count frames of the piece, and their remainder by the capacity gives the
 * slot in the ring.
 */
#include "audio/stream_buffer.h"

#include <algorithm>
#include <cstring>

namespace audio {

StreamBuffer::StreamBuffer(int channels, size_t capacityFrames)
    : channels_(channels), capacity_(capacityFrames), ring_(capacityFrames * size_t(channels))
{
}

uint32_t StreamBuffer::requestSeek(int64_t position)
{
    // Stored before the epoch is raised, so a decoder that sees the new epoch also sees its
    // target.
    seekTarget_.store(position, std::memory_order_relaxed);
    return requestEpoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

bool StreamBuffer::seekPending(int64_t& position, uint32_t& epoch) const
{
    epoch = requestEpoch_.load(std::memory_order_acquire);
    if (epoch == bufferEpoch_.load(std::memory_order_relaxed))
        return false;
    // The old frames may still be read until the mixer has moved on.
    if (mixerEpoch_.load(std::memory_order_acquire) != epoch)
        return false;
    position = seekTarget_.load(std::memory_order_relaxed);
    return true;
}

void StreamBuffer::restartAt(int64_t position, uint32_t epoch)
{
    // These positions must be written before the epoch: its release store makes them visible to a
    // mixer that finds the epoch served.
    base_.store(position, std::memory_order_relaxed);
    write_.store(position, std::memory_order_relaxed);
    floor_.store(position, std::memory_order_relaxed);
    end_.store(-1, std::memory_order_relaxed);
    bufferEpoch_.store(epoch, std::memory_order_release);
}

size_t StreamBuffer::room() const
{
    // With a capacity of 10, a floor of 20 and a write position of 27, 7 frames are in use and 3
    // may be written.
    int64_t floor = std::max(floor_.load(std::memory_order_acquire), base_.load(std::memory_order_relaxed));
    int64_t used = write_.load(std::memory_order_relaxed) - floor;
    return used >= int64_t(capacity_) ? 0 : capacity_ - size_t(std::max<int64_t>(used, 0));
}

void StreamBuffer::append(const float* frames, size_t count)
{
    int64_t w = write_.load(std::memory_order_relaxed);
    size_t ch = size_t(channels_);
    while (count > 0) {
        // A copy stops at the end of the ring and goes on at slot 0: with a capacity of 10, 5
        // frames from position 18 fill slots 8 and 9, then 0 to 2.
        size_t at = size_t(w % int64_t(capacity_));
        size_t n = std::min(count, capacity_ - at);
        std::memcpy(&ring_[at * ch], frames, n * ch * sizeof(float));
        frames += n * ch;
        count -= n;
        w += int64_t(n);
    }
    // Published after the copying, so the mixer never counts a frame whose samples are not yet in
    // place.
    write_.store(w, std::memory_order_release);
}

void StreamBuffer::markEnd() { end_.store(write_.load(std::memory_order_relaxed), std::memory_order_release); }

size_t StreamBuffer::read(int64_t position, size_t n, float* out) const
{
    int64_t w = write_.load(std::memory_order_acquire);
    int64_t b = base_.load(std::memory_order_relaxed);
    // Frames further back than one capacity are overwritten: with a capacity of 10 and a write
    // position of 25, position 15 can still be read but 14 cannot.
    if (position < b || position >= w || w - position > int64_t(capacity_))
        return 0;
    size_t count = size_t(std::min<int64_t>(int64_t(n), w - position));
    size_t ch = size_t(channels_);
    size_t done = 0;
    while (done < count) {
        size_t at = size_t((position + int64_t(done)) % int64_t(capacity_));
        size_t k = std::min(count - done, capacity_ - at);
        std::memcpy(out + done * ch, &ring_[at * ch], k * ch * sizeof(float));
        done += k;
    }
    return count;
}

}  // namespace audio
