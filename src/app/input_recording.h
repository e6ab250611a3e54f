// Recording what a program receives as an input script (the format of
// VINDARA_INPUT_SCRIPT), so that a run can be played back with --replay:
// each event the program is handed becomes one line, numbered by the frames
// presented when it came.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/window/window.h"

namespace app {

class InputRecorder {
public:
    // Makes `path` anew; false when it cannot be written.
    bool open(const std::string& path);
    bool isOpen() const { return out_.is_open(); }
    // Writes the lines of one event handed to the program with `frame`
    // frames presented. Events a script cannot carry (window moves, key
    // repeats) are left out.
    void record(uint64_t frame, const platform::WindowEvent& event);

private:
    std::ofstream out_;
    int32_t cursor_[2] = {0, 0};  // where the recorded mouse last was
};

// The script text of one event, without its frame number; none for events
// a script cannot carry. A button press or release away from `cursor` comes
// after a move there, which updates `cursor`.
std::optional<std::string> scriptLines(const platform::WindowEvent& event, int32_t cursor[2]);

}  // namespace app
