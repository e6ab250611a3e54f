// The decoder thread behind streamed voices: it keeps every StreamBuffer
// filled ahead of the mixer from its decoder, carries out seeks, and marks a
// piece's end (also when its decoder fails half way: that piece ends there,
// nothing else is affected).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/stream_buffer.h"
#include "formats/sound_decoder.h"

namespace audio {

using StreamDecoder = formats::SoundDecoder;

class StreamFeeder {
public:
    StreamFeeder();
    ~StreamFeeder();

    // The feeder decodes into `buffer` from now on.
    void add(std::shared_ptr<StreamBuffer> buffer, std::unique_ptr<StreamDecoder> decoder);
    // Stops feeding `buffer`; the decoder is freed on the feeder thread.
    void remove(const std::shared_ptr<StreamBuffer>& buffer);
    // Work is waiting (a seek was asked for).
    void wake();

private:
    struct Entry {
        std::shared_ptr<StreamBuffer> buffer;
        std::unique_ptr<StreamDecoder> decoder;
        bool failed = false;
    };
    void run();
    bool serve(Entry& e);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Entry>> entries_;
    bool stop_ = false;
    bool poked_ = false;
    std::vector<float> scratch_;
    std::thread thread_;
};

}  // namespace audio
