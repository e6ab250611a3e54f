#include "formats/sound_decoder.h"

#include <cstdio>
#include <vector>

#include "formats/sound_midi.h"

namespace formats {

namespace {

std::vector<uint8_t> readHead(const std::string& path, size_t n)
{
    std::vector<uint8_t> head(n);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return {};
    head.resize(std::fread(head.data(), 1, n, f));
    std::fclose(f);
    return head;
}

bool startsWith(const std::vector<uint8_t>& head, const char* magic, size_t at = 0)
{
    for (size_t i = 0; magic[i] != 0; ++i)
        if (at + i >= head.size() || head[at + i] != uint8_t(magic[i]))
            return false;
    return true;
}

}  // namespace

std::unique_ptr<SoundDecoder> openSoundDecoder(const std::string& path, const SoundDecoderOptions& options)
{
    std::vector<uint8_t> head = readHead(path, 16);
    if (startsWith(head, "MThd") || (startsWith(head, "RIFF") && startsWith(head, "RMID", 8)))
        return openMidiDecoder(path, options.soundFont);
    if (auto sampled = openSampledDecoder(path))
        return sampled;
    // Modules last: some old module layouts have no magic at all, and
    // everything with a magic has had its chance by now.
    return openModuleDecoder(path);
}

}  // namespace formats
