#include <fluidsynth.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/sound_decoder.h"
#include "formats/sound_midi.h"

namespace formats {

namespace {

// A MIDI file rendered by the synthesiser with a General MIDI soundfont.
// The piece lasts until its last event, as its tempo map times it; notes
// still sounding then are cut by the end of the stream.
class MidiDecoder final : public SoundDecoder {
public:
    ~MidiDecoder() override
    {
        if (player_ != nullptr)
            delete_fluid_player(player_);
        if (synth_ != nullptr)
            delete_fluid_synth(synth_);
        if (settings_ != nullptr)
            delete_fluid_settings(settings_);
    }

    bool open(std::vector<uint8_t> bytes, const MidiFileInfo& info, const std::string& soundFont)
    {
        bytes_.assign(bytes.begin() + long(info.offset), bytes.begin() + long(info.offset + info.size));
        length_ = int64_t(std::ceil(info.seconds * synthRate));
        settings_ = new_fluid_settings();
        if (settings_ == nullptr)
            return false;
        fluid_settings_setnum(settings_, "synth.sample-rate", synthRate);
        fluid_settings_setnum(settings_, "synth.gain", 1.0);
        // Samples are read when a note first needs them: a large soundfont
        // then opens in a moment.
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        synth_ = new_fluid_synth(settings_);
        if (synth_ == nullptr || fluid_synth_sfload(synth_, soundFont.c_str(), 1) == FLUID_FAILED)
            return false;
        return restart();
    }

    int channels() const override { return 2; }
    double rate() const override { return synthRate; }
    int64_t length() const override { return length_; }
    bool seek(int64_t frame) override { return frame == 0 && restart(); }
    long decode(float* out, size_t n) override
    {
        int64_t left = length_ - rendered_;
        if (left <= 0)
            return 0;
        int count = int(std::min<int64_t>(int64_t(n), left));
        if (fluid_synth_write_float(synth_, count, out, 0, 2, out, 1, 2) != FLUID_OK)
            return -1;
        rendered_ += count;
        return count;
    }

private:
    bool restart()
    {
        if (player_ != nullptr) {
            fluid_player_stop(player_);
            delete_fluid_player(player_);
        }
        fluid_synth_system_reset(synth_);
        player_ = new_fluid_player(synth_);
        rendered_ = 0;
        return player_ != nullptr && fluid_player_add_mem(player_, bytes_.data(), bytes_.size()) == FLUID_OK &&
               fluid_player_play(player_) == FLUID_OK;
    }

    std::vector<uint8_t> bytes_;
    int64_t length_ = 0, rendered_ = 0;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
};

// fluidsynth reports to standard error by default; the player decides what to say.
void quietLog(int, const char*, void*) {}

}  // namespace

std::unique_ptr<SoundDecoder> openMidiDecoder(const std::string& path, const std::string& soundFont)
{
    static const bool quiet = [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, quietLog, nullptr);
        return true;
    }();
    (void)quiet;
    if (soundFont.empty())
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<MidiFileInfo> info = readMidiFileInfo(bytes);
    if (!info)
        return nullptr;
    auto decoder = std::make_unique<MidiDecoder>();
    if (!decoder->open(std::move(bytes), *info, soundFont))
        return nullptr;
    return decoder;
}

}  // namespace formats
