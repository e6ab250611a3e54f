/*
 * Reads sampled audio through libsndfile as float frames of one or two channels.
 * openSampledDecoder opens the handle and turns away unusable stream descriptions before a
 * SampledDecoder takes the handle over and closes it on destruction. The read position lives in
 * the handle, so decode continues from wherever the last seek or decode left it.
 */
#include <sndfile.h>

#include <vector>

#include "formats/sound_decoder.h"

namespace formats {

namespace {

// WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3, whatever libsndfile reads.
class SampledDecoder final : public SoundDecoder {
public:
    SampledDecoder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~SampledDecoder() override { sf_close(file_); }
    int channels() const override { return info_.channels > 1 ? 2 : 1; }
    double rate() const override { return info_.samplerate; }
    int64_t length() const override { return info_.frames; }
    bool seek(int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) == frame; }
    long decode(float* out, size_t n) override
    {
        if (info_.channels <= 2) {
            sf_count_t got = sf_readf_float(file_, out, sf_count_t(n));
            // A count of 0 can mean the end or a failure, so the handle's error state decides
            // between 0 and -1.
            return got > 0 ? long(got) : (sf_error(file_) != SF_ERR_NO_ERROR ? -1 : 0);
        }
        // Wider files keep their first two channels.
        wide_.resize(n * size_t(info_.channels));
        sf_count_t got = sf_readf_float(file_, wide_.data(), sf_count_t(n));
        for (sf_count_t i = 0; i < got; ++i) {
            // With 6 channels, frame 2 starts at wide_[12], so samples 12 and 13 land in out[4]
            // and out[5].
            out[i * 2] = wide_[size_t(i) * size_t(info_.channels)];
            out[i * 2 + 1] = wide_[size_t(i) * size_t(info_.channels) + 1];
        }
        return got > 0 ? long(got) : (sf_error(file_) != SF_ERR_NO_ERROR ? -1 : 0);
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::vector<float> wide_;
};

}  // namespace

std::unique_ptr<SoundDecoder> openSampledDecoder(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return nullptr;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        // No decoder owns the handle yet, so this path has to close it.
        sf_close(file);
        return nullptr;
    }
    // Float files may hold samples past full scale; they are played as they are.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    return std::make_unique<SampledDecoder>(file, info);
}

}  // namespace formats
