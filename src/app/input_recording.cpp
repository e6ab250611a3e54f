/*
 * Writes the events a program receives as lines of an input script. record() has scriptLines()
 * turn an event into text without frame numbers, then puts the frame number before each line of
 * it. The cursor position is carried from event to event, because a script's button lines hold no
 * coordinates and need a move before them when the mouse is elsewhere. The words written here must
 * stay those the input script reader accepts.
 */
#include "app/input_recording.h"

namespace app {

namespace {

constexpr int wheelUnitsPerNotch = 120;
// Indexed by the event's button number; the order must match the names in the script reader.
constexpr const char* mouseButtonNames[] = {"left", "right", "middle", "x1", "x2"};

// Moves cursor along with the text, so a later press at the same place needs no second move.
std::string moveTo(int32_t x, int32_t y, int32_t cursor[2])
{
    cursor[0] = x, cursor[1] = y;
    return "mouse move " + std::to_string(x) + " " + std::to_string(y);
}

// Also the last resort of scriptLines: an event that is not a controller's gives nothing here.
std::optional<std::string> joyLine(const platform::WindowEvent& e)
{
    using platform::WindowEventType;
    std::string n = std::to_string(e.device);
    switch (e.type) {
    case WindowEventType::JoyAdded: return "joy add " + n + " " + std::to_string(e.value);
    case WindowEventType::JoyRemoved: return "joy remove " + n;
    case WindowEventType::JoyAxis: return "joy axis " + n + " " + std::to_string(e.index) + " " + std::to_string(e.value);
    case WindowEventType::JoyButton:
        return "joy button " + n + " " + std::to_string(e.index) + (e.value != 0 ? " down" : " up");
    case WindowEventType::JoyHat: return "joy hat " + n + " " + std::to_string(e.index) + " " + std::to_string(e.value);
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> scriptLines(const platform::WindowEvent& e, int32_t cursor[2])
{
    using platform::WindowEventType;
    switch (e.type) {
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp: {
        std::string name = platform::scancodeName(e.scancode);
        // A key without a name could not be looked up again when the script is read.
        if (name.empty() || e.repeat)
            return std::nullopt;
        return std::string(e.type == WindowEventType::KeyDown ? "key down " : "key up ") + name;
    }
    case WindowEventType::TextInput: {
        // A line ends the text; what a script cannot hold is left out.
        std::string text;
        for (char c : e.text)
            if (c != '\n' && c != '\r')
                text += c;
        // Text made of line ends alone leaves nothing to write; a line end between a and b gives
        // text ab.
        return text.empty() ? std::nullopt : std::optional<std::string>("text " + text);
    }
    case WindowEventType::MouseMotion: return moveTo(e.x, e.y, cursor);
    case WindowEventType::MouseButtonDown:
    case WindowEventType::MouseButtonUp: {
        // The range test guards the lookup in the name table below.
        if (e.button < 0 || e.button >= int(std::size(mouseButtonNames)))
            return std::nullopt;
        std::string lines;
        // With the cursor at 0 0, a press of the left button at 10 20 gives two lines, mouse move
        // 10 20 and mouse down left.
        if (e.x != cursor[0] || e.y != cursor[1])
            lines = moveTo(e.x, e.y, cursor) + "\n";
        return lines + (e.type == WindowEventType::MouseButtonDown ? "mouse down " : "mouse up ") +
               mouseButtonNames[e.button];
    }
    case WindowEventType::MouseWheel:
        // Division drops what is short of a notch: 100 gives no line, 180 gives 1 and -240 gives
        // -2.
        if (e.value / wheelUnitsPerNotch == 0)
            return std::nullopt;
        return "mouse wheel " + std::to_string(e.value / wheelUnitsPerNotch);
    case WindowEventType::Activated: return std::string("focus gained");
    case WindowEventType::Deactivated: return std::string("focus lost");
    case WindowEventType::CloseRequested: return std::string("close");
    default: return joyLine(e);
    }
}

bool InputRecorder::open(const std::string& path)
{
    out_.open(path, std::ios::trunc);
    // The reader skips lines that start with #, so the heading does not disturb playback.
    if (out_)
        out_ << "# recorded by vindara: FRAME EVENT, the frame being the number presented before it\n" << std::flush;
    return bool(out_);
}

void InputRecorder::record(uint64_t frame, const platform::WindowEvent& event)
{
    // Runs before the test for an open file, so cursor_ follows the mouse even while nothing is
    // being written.
    std::optional<std::string> lines = scriptLines(event, cursor_);
    if (!lines || !out_.is_open())
        return;
    // Both lines of a move and press get the same number: at frame 7, 7 mouse move 10 20 and then
    // 7 mouse down left. The reader keeps the order of lines within a frame.
    std::string prefix = std::to_string(frame) + " ";
    size_t start = 0;
    // Flushed at each event: a crash still leaves what led up to it.
    for (size_t end; (end = lines->find('\n', start)) != std::string::npos; start = end + 1)
        out_ << prefix << lines->substr(start, end - start) << '\n';
    out_ << prefix << lines->substr(start) << '\n' << std::flush;
}

}  // namespace app
