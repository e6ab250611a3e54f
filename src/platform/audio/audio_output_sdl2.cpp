#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/audio_output.h"

namespace platform {

namespace {

constexpr int deviceBufferFrames = 512;  // about 10.7 ms at 48 000 Hz
constexpr auto watchInterval = std::chrono::milliseconds(250);

// The default device in float stereo at 48 000 Hz; SDL converts to whatever
// the device itself takes. A watcher notices when the device stops (a
// headset unplugged) and opens the default device again, so the game keeps
// its sound on whatever the user has left.
class SdlOutput final : public AudioOutput {
public:
    explicit SdlOutput(AudioRenderer& renderer) : renderer_(renderer) {}
    ~SdlOutput() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
        close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool start()
    {
        if (!open())
            return false;
        watcher_ = std::thread([this] { watch(); });
        return true;
    }

    int bufferFrames() const override { return frames_; }
    std::string describe() const override { return name_; }
    int reopenCount() const override { return reopens_; }

private:
    static void callback(void* user, Uint8* stream, int bytes)
    {
        auto* self = static_cast<SdlOutput*>(user);
        self->renderer_.render(reinterpret_cast<float*>(stream), bytes / int(sizeof(float) * audioChannels));
    }

    bool open()
    {
        SDL_AudioSpec want{}, have{};
        want.freq = audioRate;
        want.format = AUDIO_F32SYS;
        want.channels = audioChannels;
        want.samples = deviceBufferFrames;
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        // SDL converts rate, format and channel count; only the buffer size
        // is taken as the device prefers it.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0)
            return false;
        frames_ = have.samples;
        const char* driver = SDL_GetCurrentAudioDriver();
        name_ = std::string("audio device (") + (driver ? driver : "?") + ")";
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close()
    {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        device_ = 0;
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, watchInterval, [this] { return stop_; })) {
            if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED)
                continue;
            close();
            if (open())
                ++reopens_;
        }
    }

    AudioRenderer& renderer_;
    SDL_AudioDeviceID device_ = 0;
    int frames_ = deviceBufferFrames;
    std::string name_;
    std::atomic<int> reopens_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread watcher_;
};

}  // namespace

std::unique_ptr<AudioOutput> openDeviceOutput(AudioRenderer& renderer)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    auto output = std::make_unique<SdlOutput>(renderer);
    if (!output->start())
        return nullptr;  // the destructor gives the subsystem back
    return output;
}

}  // namespace platform
