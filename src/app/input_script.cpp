/*
 * Reads a script of numbered input events and hands them out as window events. load() fetches the
 * text and parse() cuts it into lines and words; parseLine() picks a reader by the second word,
 * and that reader fills the event or returns an error text. A scripted mouse position is carried
 * from line to line. Events are sorted by frame at the end, and take() then gives them out one by
 * one. One bad line rejects the whole script.
 */
#include "app/input_script.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/os/host_clock.h"
#include "platform/os/text_codec_utf8.h"

namespace app {

namespace {

using platform::WindowEvent;
using platform::WindowEventType;

// Given to a controller whose joy add line names no number of axes.
constexpr int defaultControllerAxes = 8;
// Scripts count the wheel in notches, events in these units; the recorder divides by the same
// number.
constexpr int wheelUnitsPerNotch = 120;
constexpr size_t candidatesPerPage = 9;  // what a candidate window shows at once
constexpr size_t maxScriptBytes = 64u << 20;  // a script is text typed by hand or by a test

// A script's own words echoed in its error messages; a line can be any
// length, a message stays readable.
constexpr size_t maxQuotedBytes = 64;

// `text` in quotes, cut after maxQuotedBytes (never inside a UTF-8 sequence)
// with a note of how much there was.
std::string quoted(std::string_view text)
{
    if (text.size() <= maxQuotedBytes)
        return "\"" + std::string(text) + "\"";
    // The text is longer than the limit here, so text[cut] exists. If a 3-byte character starts at
    // byte 62, bytes 64 and 63 are continuations and the cut moves back to 62, before the whole
    // character.
    size_t cut = maxQuotedBytes;
    while (cut > 0 && platform::isUtf8Continuation(uint8_t(text[cut])))
        --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\" (cut after " + std::to_string(cut) + " of " +
           std::to_string(text.size()) + " bytes)";
}

// The words are views into line and live no longer than its text. Runs of blanks make no empty
// words, so the first character of a word can be read without a test.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The rest of the line after `word` (which must point into `line`), trimmed.
std::string_view restAfter(std::string_view line, std::string_view word)
{
    // Measured from the word's address inside the line: in 5 key down Left Shift, the word down
    // ends at offset 10 and the rest is Left Shift. A view of other text would give a meaningless
    // offset.
    size_t from = size_t(word.data() + word.size() - line.data());
    std::string_view rest = line.substr(from);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    return rest;
}

// The whole word must be a number: 12x is refused because characters are left over, and so are a
// leading + and a value too large for T.
template <class T>
bool number(std::string_view word, T& out)
{
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Read as 64 bits first, so a number too large for out is refused by the limits and not cut short.
// The callers' limits fit in 32 bits, which makes the cast exact. On failure out keeps its value.
bool inRange(std::string_view word, int64_t low, int64_t high, int32_t& out)
{
    int64_t value = 0;
    if (!number(word, value) || value < low || value > high)
        return false;
    out = int32_t(value);
    return true;
}

// The position in this list is the button number put into the event; -1 means no such name.
int mouseButton(std::string_view name)
{
    static constexpr std::string_view names[] = {"left", "right", "middle", "x1", "x2"};
    for (int i = 0; i < 5; ++i)
        if (name == names[i])
            return i;
    return -1;
}

using Words = std::vector<std::string_view>;

// The readers of the event kinds below take the line's words (w[0] the frame
// number, w[1] the kind) and fill `ev`; each returns an error text or "".

std::string parseKeyEvent(std::string_view line, const Words& w, WindowEvent& ev)
{
    // The word count is tested first, as w[2] exists only on a long enough line. The readers below
    // follow the same order.
    if (w.size() < 4 || (w[2] != "down" && w[2] != "up"))
        return "expected: key down|up NAME";
    std::string_view name = restAfter(line, w[2]);  // names may hold spaces: "Left Shift"
    uint32_t scancode = platform::scancodeFromName(std::string(name));
    if (scancode == 0)
        return "unknown key name " + quoted(name);
    ev.type = w[2] == "down" ? WindowEventType::KeyDown : WindowEventType::KeyUp;
    ev.scancode = scancode;
    // The event carries the virtual key as well as the scancode, and a script names just one key,
    // so the one is derived from the other.
    ev.virtualKey = platform::virtualKeyForScancode(scancode);
    return "";
}

std::string parseTextEvent(std::string_view line, const Words& w, WindowEvent& ev)
{
    if (w.size() < 3)
        return "expected: text STRING";
    ev.type = WindowEventType::TextInput;
    // Taken from the line and not from the words, so blanks inside the text survive; those at its
    // two ends are trimmed.
    ev.text = std::string(restAfter(line, w[1]));
    return "";
}

// `cursor` is the scripted mouse position, from which motion is measured and
// at which buttons are pressed.
std::string parseMouseEvent(const Words& w, WindowEvent& ev, int32_t cursor[2])
{
    size_t n = w.size();
    if (n == 5 && w[2] == "move") {
        int32_t x = 0, y = 0;
        // Both numbers go into locals, so a bad Y leaves event and cursor as they were. The limits
        // also keep the differences below within 2000000, far inside 32 bits.
        if (!inRange(w[3], -1000000, 1000000, x) || !inRange(w[4], -1000000, 1000000, y))
            return "expected: mouse move X Y (client pixels)";
        ev.type = WindowEventType::MouseMotion;
        ev.x = x, ev.y = y;
        // The motion must be worked out before the cursor moves on: from 10 10 to 15 8 gives 5 and
        // -2. The other way round it would be 0.
        ev.dx = x - cursor[0], ev.dy = y - cursor[1];
        cursor[0] = x, cursor[1] = y;
        return "";
    }
    if (n == 4 && (w[2] == "down" || w[2] == "up")) {
        int button = mouseButton(w[3]);
        if (button < 0)
            return "expected a mouse button: left, right, middle, x1 or x2";
        ev.type = w[2] == "down" ? WindowEventType::MouseButtonDown : WindowEventType::MouseButtonUp;
        ev.button = button;
        // A button line has no coordinates of its own; the press lands where the last move line
        // left the mouse, or at 0 0 before the first.
        ev.x = cursor[0], ev.y = cursor[1];
        return "";
    }
    if (n == 4 && w[2] == "wheel") {
        int32_t notches = 0;
        if (!inRange(w[3], -10000, 10000, notches))
            return "expected: mouse wheel N (notches)";
        ev.type = WindowEventType::MouseWheel;
        // At most 10000 * 120 = 1200000, so the product cannot overflow.
        ev.value = notches * wheelUnitsPerNotch;
        return "";
    }
    return "expected: mouse move X Y, mouse down|up BUTTON or mouse wheel N";
}

std::string parseFocusEvent(const Words& w, WindowEvent& ev)
{
    if (w.size() != 3 || (w[2] != "lost" && w[2] != "gained"))
        return "expected: focus lost|gained";
    ev.type = w[2] == "lost" ? WindowEventType::Deactivated : WindowEventType::Activated;
    return "";
}

// Splits `text` at each '|'; false when a piece is empty.
bool splitList(std::string_view text, std::vector<std::string>& out)
{
    for (;;) {
        size_t bar = text.find('|');
        std::string_view piece = text.substr(0, bar);
        if (piece.empty())
            return false;
        out.emplace_back(piece);
        if (bar == std::string_view::npos)
            return true;
        text.remove_prefix(bar + 1);
    }
}

// What the input method says: a composition, its candidate window, text
// committed, a composition given up.
std::string parseImeEvent(std::string_view line, const Words& w, WindowEvent& ev)
{
    using platform::ImeClauseAttribute;
    ev.type = WindowEventType::InputMethodMessage;
    platform::ImeMessage& m = ev.ime;
    // A line with nothing after ime gives an empty word, which matches no case and reaches the
    // general message at the end.
    std::string_view what = w.size() >= 3 ? w[2] : std::string_view();
    if (what == "compose") {
        int32_t target = 0;
        // The list is the rest of the line after the number, so clauses may contain blanks.
        if (w.size() < 5 || !inRange(w[3], 0, INT32_MAX, target) ||
            !splitList(restAfter(line, w[3]), m.clauses))
            return "expected: ime compose TARGET CLAUSE|CLAUSE|... (TARGET 1-based, 0 none; no empty clause)";
        // The target counts from 1, so it may equal the number of clauses; 0 passes too.
        if (size_t(target) > m.clauses.size())
            return "the target clause " + std::to_string(target) + " is past the " +
                   std::to_string(m.clauses.size()) + " clauses";
        // Before a target is chosen the text is being typed; after, every
        // clause has been converted and the target is the one being worked on.
        for (size_t i = 0; i < m.clauses.size(); ++i)
            m.attributes.push_back(target == 0                ? ImeClauseAttribute::Input
                                   : size_t(target) == i + 1 ? ImeClauseAttribute::TargetConverted
                                                             : ImeClauseAttribute::Converted);
        return "";
    }
    if (what == "candidates") {
        int32_t selected = 0;
        m.kind = platform::ImeMessageKind::OpenCandidates;
        if (w.size() < 5 || !inRange(w[3], 0, INT32_MAX, selected) ||
            !splitList(restAfter(line, w[3]), m.candidates))
            return "expected: ime candidates SELECTED CAND|CAND|... (SELECTED 0-based; no empty candidate)";
        // Counts from 0, unlike the target of compose, so the number of candidates itself is
        // already too far.
        if (size_t(selected) >= m.candidates.size())
            return "the selected candidate " + std::to_string(selected) + " is past the " +
                   std::to_string(m.candidates.size()) + " candidates";
        m.selection = uint32_t(selected);
        m.pageSize = uint32_t(std::min<size_t>(m.candidates.size(), candidatesPerPage));
        // The integer division finds the page that holds the selection: candidate 13 of 20 has
        // pages of 9, and 13 / 9 * 9 starts at 9. At least one candidate exists here, so pageSize
        // is not 0.
        m.pageStart = m.selection / m.pageSize * m.pageSize;
        return "";
    }
    if (what == "commit") {
        if (w.size() < 4)
            return "expected: ime commit TEXT";
        // The flag marks that text was committed; no clauses are filled in.
        m.hasResult = true;
        m.result = std::string(restAfter(line, w[2]));
        return "";
    }
    // Leaves the message with its default contents: no clauses, candidates or result.
    if (what == "cancel" && w.size() == 3)
        return "";
    return "expected: ime compose TARGET CLAUSES, ime candidates SELECTED CANDIDATES, ime commit TEXT or ime cancel";
}

std::string parseCloseEvent(const Words& w, WindowEvent& ev)
{
    if (w.size() != 2)
        return "expected: close";
    ev.type = WindowEventType::CloseRequested;
    return "";
}

std::string parseJoyEvent(const Words& w, WindowEvent& ev)
{
    size_t n = w.size();
    // The controller number is common to all controller lines, so it is read before the action is
    // looked at.
    if (n < 4 || !inRange(w[3], 0, INT32_MAX, ev.device))
        return "expected: joy add|remove|axis|button|hat N ... (N a controller number)";
    std::string_view what = w[2];
    if (what == "add" && (n == 4 || n == 5)) {
        ev.type = WindowEventType::JoyAdded;
        // Set first; a fifth word then replaces it.
        ev.value = defaultControllerAxes;
        if (n == 5 && !inRange(w[4], 0, 255, ev.value))
            return "expected: joy add N [AXES]";
        return "";
    }
    if (what == "remove" && n == 4) {
        ev.type = WindowEventType::JoyRemoved;
        return "";
    }
    if (what == "axis" && n == 6) {
        ev.type = WindowEventType::JoyAxis;
        if (!inRange(w[4], 0, 255, ev.index) || !inRange(w[5], -32768, 32767, ev.value))
            return "expected: joy axis N AXIS VALUE (VALUE -32768..32767)";
        return "";
    }
    if (what == "button" && n == 6 && (w[5] == "down" || w[5] == "up")) {
        ev.type = WindowEventType::JoyButton;
        if (!inRange(w[4], 0, 255, ev.index))
            return "expected: joy button N BUTTON down|up";
        // A button's state travels in value, 1 for down, which is what the recorder reads back.
        ev.value = w[5] == "down" ? 1 : 0;
        return "";
    }
    if (what == "hat" && (n == 5 || n == 6)) {
        ev.type = WindowEventType::JoyHat;
        // The hat number may be left out, and index then keeps its default. The angle is the last
        // word in both forms, hence w[n - 1].
        if (n == 6 && !inRange(w[4], 0, 255, ev.index))
            return "expected: joy hat N [HAT] VALUE";
        if (!inRange(w[n - 1], -1, 35999, ev.value))
            return "expected a hat angle in hundredths of a degree (0..35999) or -1";
        return "";
    }
    return "expected: joy add N, joy remove N, joy axis N AXIS VALUE, joy button N BUTTON down|up or "
           "joy hat N VALUE";
}

// One line that is neither blank nor a comment: its frame number and event.
// Returns an error text or "".
std::string parseLine(std::string_view line, const Words& w, ScriptedEvent& scripted, int32_t cursor[2])
{
    if (!number(w[0], scripted.frame))
        return "a line starts with the frame number it is delivered at";
    if (w.size() < 2)
        return "no event after the frame number";
    WindowEvent& ev = scripted.event;
    std::string_view kind = w[1];
    if (kind == "key")
        return parseKeyEvent(line, w, ev);
    if (kind == "text")
        return parseTextEvent(line, w, ev);
    // The mouse reader alone needs the cursor, which must outlive the line: later moves and
    // presses depend on it.
    if (kind == "mouse")
        return parseMouseEvent(w, ev, cursor);
    if (kind == "focus")
        return parseFocusEvent(w, ev);
    if (kind == "close")
        return parseCloseEvent(w, ev);
    if (kind == "joy")
        return parseJoyEvent(w, ev);
    if (kind == "ime")
        return parseImeEvent(line, w, ev);
    return "unknown event " + quoted(kind);
}

// Cuts the next line off `text`, without its end ("\n" or "\r\n").
std::string_view takeLine(std::string_view& text)
{
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Removes the line and its end from text, so the caller's loop ends when text is empty. From
    // a\r\nb it returns a and leaves b; a last line without an end takes the rest.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// One past the last close event of `events` (0 when there is none).
size_t endOfCloses(const std::vector<ScriptedEvent>& events)
{
    // With closes at positions 1 and 4 the result is 5.
    size_t end = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].event.type == WindowEventType::CloseRequested)
            end = i + 1;
    return end;
}

}  // namespace

// Replaces whatever was read before. On failure error names the line and no events remain, so a
// half-read script cannot be played.
bool InputScript::parse(std::string_view text, std::string& error)
{
    events_.clear();
    next_ = 0;
    closesBefore_ = 0;
    int32_t cursor[2] = {0, 0};
    // Blank lines and comments are counted too, so the number in a message is the one an editor
    // shows.
    for (size_t lineNumber = 1; !text.empty(); ++lineNumber) {
        std::string_view line = takeLine(text);
        Words words = splitWords(line);
        if (words.empty() || words[0].front() == '#')
            continue;
        ScriptedEvent scripted;
        std::string problem = parseLine(line, words, scripted, cursor);
        if (!problem.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + problem;
            events_.clear();
            return false;
        }
        events_.push_back(std::move(scripted));
    }
    // The sort has to be stable: a move and the press after it often share a frame and must keep
    // their order. Lines themselves may stand in any order of frames.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    // Holds a position in the sorted list, so it is worked out after the sort.
    closesBefore_ = endOfCloses(events_);
    return true;
}

bool InputScript::load(const std::string& path, std::string& error)
{
    // Binary mode hands the bytes over unchanged; takeLine() deals with \r\n itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char block[65536];
    // The last, short block makes read() fail though it delivered bytes, so gcount() is asked as
    // well. A file of 70000 bytes comes as 65536 and then 4464.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, size_t(in.gcount()));
        // Tested after each block, so an oversized file is given up at most one block past the
        // limit and is not read whole.
        if (text.size() > maxScriptBytes) {
            error = path + " is larger than an input script can be";
            return false;
        }
    }
    if (!parse(text, error)) {
        // Puts the path before the line number that parse() reported.
        error = path + ", " + error;
        return false;
    }
    return true;
}

// The caller must know that an event is left, as next_ is not tested here. The event is copied and
// stamped with the time it is handed out, since a script holds frames and no times.
platform::WindowEvent InputScript::take()
{
    platform::WindowEvent ev = events_[next_++].event;
    ev.timeMs = platform::millisecondsSinceBoot();
    return ev;
}

}  // namespace app
