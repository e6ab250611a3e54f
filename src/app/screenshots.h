// Presented frames written as PNG files: the test contract's last frame and
// the screenshots the user takes with Alt+S.
#pragma once

#include <ctime>
#include <string>

#include "vm/run_state.h"

namespace app {

// False when the picture cannot be encoded or the file written.
bool writePicturePng(const vm::Picture& picture, const std::string& path);

// A new file name in `folder` for a screenshot of `game` (its file name)
// taken at `when` (local time) plus `milliseconds`: GAME-YYYYMMDD-HHMMSS-mmm.png,
// with -2, -3... added when that name is taken.
std::string screenshotPath(const std::string& folder, const std::string& game, std::time_t when, int milliseconds);

// The folder Alt+S writes to: `setting` when given, else the user's pictures
// folder's Vindara/; empty when neither is known.
std::string screenshotFolder(const std::string& setting);

}  // namespace app
