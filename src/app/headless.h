// The run's test contract, read once from the environment at start-up. Every
// run honours it, whether the image was named on the command line or appended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/message_boxes.h"

namespace app {

// The message box rules come first: VINDARA_HEADLESS=1 (no visible window,
// no audio, no blocking box), VINDARA_MSGBOX_LOG (one JSON line per box) and
// VINDARA_MSGBOX_ANSWERS (answers for successive boxes).
struct HeadlessConfig : vm::MessageBoxRules {
    int64_t maxFrames = -1;         // VINDARA_MAX_FRAMES: end as if closed after N frames; -1 = off
    std::string screenshotPath;     // VINDARA_SCREENSHOT: last presented frame as PNG at the end
    std::string inputScriptPath;    // VINDARA_INPUT_SCRIPT: scripted input events
    std::string audioCapturePath;   // VINDARA_AUDIO_CAPTURE: the mix as a float WAV, completed at the end
};

HeadlessConfig readHeadlessConfig();

}  // namespace app
