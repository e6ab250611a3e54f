#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/sound_decoder.h"

namespace formats {

namespace {

// Tracker modules (MOD, XM, S3M, IT and the many others libopenmpt reads),
// played once through, as a piece of music is.
class ModuleDecoder final : public SoundDecoder {
public:
    explicit ModuleDecoder(openmpt_module* module) : module_(module)
    {
        length_ = int64_t(std::ceil(openmpt_module_get_duration_seconds(module_) * synthRate));
    }
    ~ModuleDecoder() override { openmpt_module_destroy(module_); }
    int channels() const override { return 2; }
    double rate() const override { return synthRate; }
    int64_t length() const override { return length_; }
    bool seek(int64_t frame) override
    {
        openmpt_module_set_position_seconds(module_, double(frame) / synthRate);
        position_ = frame;
        return true;
    }
    long decode(float* out, size_t n) override
    {
        // The piece ends at its announced length, so that its times reach 0
        // exactly when the sound stops.
        int64_t left = length_ - position_;
        if (left <= 0)
            return 0;
        size_t got = openmpt_module_read_interleaved_float_stereo(module_, int32_t(synthRate),
                                                                  size_t(std::min<int64_t>(int64_t(n), left)), out);
        position_ += int64_t(got);
        return long(got);
    }

private:
    openmpt_module* module_;
    int64_t length_ = 0, position_ = 0;
};

}  // namespace

std::unique_ptr<SoundDecoder> openModuleDecoder(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return nullptr;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                                nullptr, nullptr);
    if (module == nullptr)
        return nullptr;
    return std::make_unique<ModuleDecoder>(module);
}

}  // namespace formats
