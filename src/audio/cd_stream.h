// The audio of a stretch of the disc as one stream: 44 100 Hz stereo frames
// numbered from the start of the disc, read track file after track file,
// each track converted to the disc's rate when its file has another and
// padded with silence to its last whole sector.
#pragma once

#include <memory>

#include "audio/cd_disc.h"
#include "formats/sound_decoder.h"

namespace audio {

// Plays from sector `from` up to sector `to` (exclusive). Positions of the
// decoder are samples from the start of the disc.
std::unique_ptr<formats::SoundDecoder> openCdStream(const CdDisc& disc, int64_t fromSector, int64_t toSector);

}  // namespace audio
