/*
 * Runs one thread that goes round all streamed pieces, carrying out a pending seek or decoding one
 * chunk for each, and sleeps when a round finds nothing to do. Callers change the entry list under
 * the mutex and poke the thread; the decoding itself runs outside the mutex on a copy of the list.
 */
#include "audio/stream_feeder.h"

#include <algorithm>
#include <chrono>

namespace audio {

namespace {
constexpr size_t chunkFrames = 4096;
constexpr auto idleWait = std::chrono::milliseconds(5);
}  // namespace

// Room for one chunk of two interleaved channels.
StreamFeeder::StreamFeeder() : scratch_(chunkFrames * 2)
{
    thread_ = std::thread([this] { run(); });
}

StreamFeeder::~StreamFeeder()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // falling asleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void StreamFeeder::add(std::shared_ptr<StreamBuffer> buffer, std::unique_ptr<StreamDecoder> decoder)
{
    auto e = std::make_shared<Entry>();
    e->buffer = std::move(buffer);
    e->decoder = std::move(decoder);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(e));
        poked_ = true;
    }
    wake_.notify_all();
}

void StreamFeeder::remove(const std::shared_ptr<StreamBuffer>& buffer)
{
    // Declared outside the locked block, so if this is the last reference, the decoder is
    // destroyed after the mutex is released.
    std::shared_ptr<Entry> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->buffer == buffer; });
        if (it == entries_.end())
            return;
        gone = std::move(*it);
        entries_.erase(it);
    }
    // The thread may still hold the entry for this round; the last holder frees it.
}

void StreamFeeder::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        poked_ = true;
    }
    wake_.notify_all();
}

// One round for one piece; true when it did work (more may follow at once).
bool StreamFeeder::serve(Entry& e)
{
    StreamBuffer& b = *e.buffer;
    int64_t target;
    uint32_t epoch;
    // Looked at before the failed and ended tests, so a seek can bring a finished or failed piece
    // back to life.
    if (b.seekPending(target, epoch)) {
        e.failed = !e.decoder->seek(target);
        // Done even when the seek failed: the epoch is then served with its end at the target, and
        // the mixer is not left waiting for it.
        b.restartAt(target, epoch);
        if (e.failed)
            b.markEnd();
        return true;
    }
    if (e.failed || b.ended())
        return false;
    size_t room = b.room();
    // Waits until at least 1024 frames are free rather than decoding in tiny portions.
    if (room < chunkFrames / 4)
        return false;
    size_t n = std::min(room, chunkFrames);
    long got = e.decoder->decode(scratch_.data(), n);
    if (got <= 0) {
        // The end, or a decoder error: the piece ends where decoding stopped.
        e.failed = got < 0;
        b.markEnd();
        return true;
    }
    b.append(scratch_.data(), size_t(got));
    return true;
}

void StreamFeeder::run()
{
    std::vector<std::shared_ptr<Entry>> round;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_)
                return;
            round = entries_;
            // Cleared under the same lock as the copy, so a poke that comes during the round still
            // cuts the wait below short.
            poked_ = false;
        }
        bool busy = false;
        for (auto& e : round)
            busy |= serve(*e);
        // Drops the references before sleeping, so a removed entry is not kept alive through the
        // wait.
        round.clear();
        if (busy)
            continue;
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait is timed because the mixer only stores atomics when it frees room or enters an
        // epoch, and notifies nobody.
        wake_.wait_for(lock, idleWait, [this] { return stop_ || poked_; });
    }
}

}  // namespace audio
