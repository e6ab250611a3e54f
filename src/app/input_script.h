// Scripted input for test runs (VINDARA_INPUT_SCRIPT): window events, each
// delivered once a given number of frames has been presented, through the
// same handling as events from the desktop.
//
// One event per line, `FRAME EVENT...`; blank lines and lines starting with
// '#' are skipped:
//   key down NAME | key up NAME        toolkit key names: Space, Left, A, Escape, Left Shift...
//   text STRING                        typed text (UTF-8, the rest of the line)
//   mouse move X Y                     cursor to client pixel (X, Y)
//   mouse down|up left|right|middle|x1|x2
//   mouse wheel N                      N notches, away from the user positive
//   focus lost | focus gained
//   joy add N [AXES]                   controller N attached (8 axes unless given)
//   joy remove N
//   joy axis N AXIS VALUE              VALUE -32768..32767
//   joy button N BUTTON down|up
//   joy hat N [HAT] VALUE              hundredths of a degree from up, -1 centred
//   ime compose TARGET CLAUSE|CLAUSE|...  the input method's composition (UTF-8),
//                                      TARGET the 1-based clause being converted, 0 none
//   ime candidates SELECTED CAND|CAND|... its candidate window opens, SELECTED 0-based
//   ime commit TEXT                    the composition ends with TEXT committed
//   ime cancel                         the composition ends, nothing committed
//   close
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window.h"

namespace app {

struct ScriptedEvent {
    uint64_t frame = 0;  // delivered once this many frames have been presented
    platform::WindowEvent event;
};

class InputScript {
public:
    // Reads a script; false with a message naming the line when it is not
    // one. The events stay in file order among those of the same frame.
    bool parse(std::string_view text, std::string& error);
    bool load(const std::string& path, std::string& error);

    bool pending() const { return next_ < events_.size(); }
    // True while a close event is still to come.
    bool closePending() const { return next_ < closesBefore_; }
    // True while the next event is due with `presentedFrames` frames shown.
    bool due(uint64_t presentedFrames) const { return pending() && events_[next_].frame <= presentedFrames; }
    // The next event, stamped with the present time.
    platform::WindowEvent take();

    const std::vector<ScriptedEvent>& events() const { return events_; }

private:
    std::vector<ScriptedEvent> events_;
    size_t next_ = 0;
    size_t closesBefore_ = 0;  // one past the last close event
};

}  // namespace app
