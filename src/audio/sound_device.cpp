#include "audio/sound_device.h"

#include <cstdio>

#include "audio/audio_capture.h"
#include "audio/stream_feeder.h"

namespace audio {

SoundDevice::SoundDevice(bool headless, std::string capturePath)
    : headless_(headless), capturePath_(std::move(capturePath))
{
    if (!capturePath_.empty())
        open();
}

SoundDevice::~SoundDevice()
{
    // Order matters: nothing pulls the mixer once the output is gone, so the
    // capture can be completed, then the decoders stopped and the mixer freed.
    output_.reset();
    if (capture_)
        capture_->finish();
    feeder_.reset();
}

void SoundDevice::open()
{
    if (output_)
        return;
    if (!capturePath_.empty() && !capture_)
        capture_ = AudioCapture::open(capturePath_);
    if (!headless_) {
        output_ = platform::openDeviceOutput(*this);
        if (!output_)
            std::fprintf(stderr, "vindara: no audio device; sound plays silently\n");
    }
    if (!output_)
        output_ = platform::openNullOutput(*this);
}

StreamFeeder& SoundDevice::feeder()
{
    if (!feeder_)
        feeder_ = std::make_unique<StreamFeeder>();
    return *feeder_;
}

int SoundDevice::bufferFrames() const { return output_ ? output_->bufferFrames() : 0; }

void SoundDevice::render(float* interleaved, int frames)
{
    mixer_.render(interleaved, frames);
    if (capture_)
        capture_->push(interleaved, frames);
}

}  // namespace audio
