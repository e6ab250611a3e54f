// One input through the sound file walks: the RIFF/WAVE walk and sample
// conversion of sound effects, and the MIDI file reader. Shared by the
// fuzzer and the corpus replay in the tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/sound_midi.h"
#include "formats/wave_file.h"

namespace fuzzing {

inline void runWave(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    formats::WaveWalk walk = formats::walkWaveFile(bytes);
    if (walk.status == formats::WaveWalkStatus::Ok) {
        // The sample data found lies inside the file.
        if (walk.dataOffset > size || walk.dataBytes > size - walk.dataOffset)
            std::abort();
        formats::WaveSamples samples;
        if (formats::decodeWaveSamples(walk, bytes, samples)) {
            if (samples.frameCount() == 0 || samples.frameCount() > walk.dataBytes || samples.channels < 1 ||
                samples.channels > 2)
                std::abort();
            for (float f : samples.frames)
                if (!std::isfinite(f))
                    std::abort();
        }
    }
    if (auto midi = formats::readMidiFileInfo(bytes))
        if (!(midi->seconds >= 0) || midi->offset + midi->size > size)
            std::abort();
}

}  // namespace fuzzing
