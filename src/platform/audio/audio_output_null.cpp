#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/audio_output.h"

namespace platform {

namespace {

// Pulls one buffer per buffer's worth of wall-clock time, against absolute
// deadlines so that sleeping late now and then does not make time drift.
class NullOutput final : public AudioOutput {
public:
    NullOutput(AudioRenderer& renderer, int frames) : renderer_(renderer), frames_(frames)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~NullOutput() override
    {
        stop_ = true;
        thread_.join();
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

    AudioRenderer& renderer_;
    int frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> openNullOutput(AudioRenderer& renderer, int bufferFrames)
{
    return std::make_unique<NullOutput>(renderer, bufferFrames);
}

}  // namespace platform
