#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/os/host_clock.h"

namespace platform {

namespace {

// Pulls one buffer per buffer's worth of wall-clock time, against absolute
// deadlines so that sleeping late now and then does not make time drift.
class NullOutput final : public AudioOutput {
public:
    NullOutput(AudioRenderer& renderer, int frames) : renderer_(renderer), frames_(frames)
    {
        // On the virtual clock the sound is consumed as that clock moves, on
        // its thread, so a deterministic run hears (and captures) the same
        // samples at the same frames every time.
        if (virtualClockInUse()) {
            startSixtieths_ = virtualClockNow();
            followerId_ = followVirtualClock([this](uint64_t sixtieths) { catchUp(sixtieths); });
        } else {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~NullOutput() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (followerId_ != 0)
            unfollowVirtualClock(followerId_);
    }
    int bufferFrames() const override { return frames_; }
    std::string describe() const override { return "null sink"; }
    int reopenCount() const override { return 0; }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<float> buffer(size_t(frames_) * audioChannels);
        const auto period = std::chrono::nanoseconds(int64_t(frames_) * 1000000000 / audioRate);
        auto deadline = Clock::now();
        while (!stop_) {
            renderer_.render(buffer.data(), frames_);
            deadline += period;
            auto now = Clock::now();
            // After a long stall (a suspended machine) time starts again from
            // now rather than rushing through what was missed.
            if (now - deadline > std::chrono::seconds(1))
                deadline = now;
            std::this_thread::sleep_until(deadline);
        }
    }

    // Renders whole buffers until the samples consumed reach the virtual time.
    void catchUp(uint64_t sixtieths)
    {
        uint64_t due = (sixtieths - startSixtieths_) * audioRate / 60000;
        std::vector<float> buffer(size_t(frames_) * audioChannels);
        while (rendered_ + uint64_t(frames_) <= due) {
            renderer_.render(buffer.data(), frames_);
            rendered_ += uint64_t(frames_);
        }
    }

    AudioRenderer& renderer_;
    int frames_;
    int followerId_ = 0;
    uint64_t startSixtieths_ = 0;
    uint64_t rendered_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> openNullOutput(AudioRenderer& renderer, int bufferFrames)
{
    return std::make_unique<NullOutput>(renderer, bufferFrames);
}

}  // namespace platform
