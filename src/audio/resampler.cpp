#include "audio/resampler.h"

#include <soxr.h>

namespace audio {

std::unique_ptr<Resampler> Resampler::create(double inRate, double outRate, int channels)
{
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the mixer's voices are converted one after another on the
    // mixer thread, which must not fan out over the game's cores.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t handle = soxr_create(inRate, outRate, unsigned(channels), &error, &io, &quality, &runtime);
    if (handle == nullptr || error != nullptr) {
        soxr_delete(handle);
        return nullptr;
    }
    std::unique_ptr<Resampler> r(new Resampler());
    r->soxr_ = handle;
    r->inRate_ = inRate;
    r->outRate_ = outRate;
    r->channels_ = channels;
    r->delayIn_ = soxr_delay(handle) * inRate / outRate;
    return r;
}

Resampler::~Resampler() { soxr_delete(soxr_); }

size_t Resampler::process(const float* in, size_t inFrames, size_t& used, float* out, size_t outFrames)
{
    size_t done = 0;
    used = 0;
    soxr_process(soxr_, in, inFrames, &used, out, outFrames, &done);
    framesIn_ += used;
    framesOut_ += done;
    return done;
}

}  // namespace audio
