// Text input: what the window receives from the keyboard and the input
// method, kept for programs that draw their own Japanese entry. A program
// arms a capture, the next composition message is taken, and its first query
// copies it into the snapshot it reads clause by clause; a one-line editor
// takes typed characters, editing keys and committed text. Every text here is
// Shift-JIS, and lengths, offsets and the cursor count bytes; the input
// method's UTF-8 is converted as it arrives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/input_method.h"
#include "platform/window/window.h"
#include "vm/subsystem.h"

namespace builtins {

enum class CaptureState : uint32_t {
    Idle = 0,
    Armed = 1,     // the next composition message is taken
    Captured = 2,  // taken, not yet copied into the snapshot
};

// The input method's first candidate list.
struct CandidateList {
    std::vector<std::string> candidates;  // Shift-JIS
    uint32_t selection = 0, pageStart = 0, pageSize = 0;
};

// What queries read: the composition as it was at the last refresh.
struct CompositionSnapshot {
    std::string text;
    std::vector<uint32_t> clauseOffsets;  // first 0, last the text's length
    uint32_t clauseCount = 0;
    uint32_t targetClause = 0;  // 1-based, 0 = none
    bool candidatesCopied = false;
    CandidateList candidates;
};

constexpr uint32_t defaultMaxEditLength = 256;
constexpr size_t editLineGrowth = 100;  // bytes the line grows by when typed into

struct TextInputState : vm::Subsystem {
    explicit TextInputState(platform::InputMethod* inputMethod) : inputMethod(inputMethod) {}

    platform::InputMethod* inputMethod;  // null: the mode is kept here and selections go nowhere
    platform::ImeMode localMode = platform::ImeMode::Closed;

    // Capture buffers.
    CaptureState capture = CaptureState::Idle;
    std::string composition;
    std::vector<uint32_t> clauseOffsets;
    std::vector<uint8_t> attributes;  // one per composition byte
    std::string result;               // committed, not yet read
    bool candidatesHeld = false;
    CandidateList candidates;
    CompositionSnapshot snapshot;

    // The edit line.
    bool editMode = false;
    std::string line;  // its capacity is what the line has grown to
    uint32_t cursor = 0;
    bool insert = false;  // false: typed characters overwrite
    uint32_t maxLength = defaultMaxEditLength;  // for committed text only
    std::string committedLine;  // the last line ended by Enter; empty: none waiting
    bool insertToggled = false, insertHeld = false;  // the Insert key's toggle and whether it is down

    // Characters from the host that Shift-JIS has no form for; they are
    // dropped, counted, and the first one is noted on standard error.
    uint64_t droppedCharacters = 0;
};

// UTF-8 from the host as Shift-JIS; characters without a Shift-JIS form are
// left out and counted in `dropped`.
std::string hostTextToSjis(std::string_view utf8, uint64_t& dropped);

// Feeds one window event (keys, typed text, input-method messages) to the
// capture and the edit line; other events are ignored.
void handleTextInputEvent(TextInputState& state, const platform::WindowEvent& event);

// A composition message: taken only while armed (then Captured); committed
// text goes into the result and, in edit mode, into the line when it fits.
void captureComposition(TextInputState& state, const platform::ImeMessage& message);
// The candidate window opened: its list is held, whatever the capture state.
void captureCandidates(TextInputState& state, const platform::ImeMessage& message);

// Arming: empties the capture buffers and arms, unless a capture waits to be
// read. The caller yields.
void armCapture(TextInputState& state);
// Copies a waiting capture into the snapshot and goes back to Idle.
void refreshSnapshot(TextInputState& state);

// Clause n (1-based) of the snapshot; "" outside 1..count.
std::string_view clauseText(const TextInputState& state, int32_t n);
// 0 outside 1..count, 3 for the target clause, else 2.
uint32_t clauseState(const TextInputState& state, int32_t n);
// Candidate n (1-based) of the held list, copied into the snapshot; "" when
// none is held or n is outside it.
std::string_view candidateText(TextInputState& state, int32_t n);
// Asks the input method for candidate n (1-based) of the list the snapshot
// holds; nothing when none is held or n is outside it.
void selectCandidate(TextInputState& state, int32_t n);

// Edit-line segment n (1-based): the text before the cursor, the snapshot's
// clauses, the text after it; `state` 1 for the line's text, 2 or 3 (target)
// for a clause, 0 past the end.
struct EditSegment {
    std::string_view text;
    uint32_t state = 0;
};
EditSegment editSegment(const TextInputState& state, int32_t n);

// The editing keys by virtual-key code: Backspace, Delete, Left, Right, Home,
// End and Enter; false for any other key.
bool applyEditingKey(TextInputState& state, uint32_t virtualKey);
// One typed character of one or two bytes (a double-byte one whole) at the
// cursor, inserted or overwriting; backspace, tab and carriage return are
// not typed text here.
void typeCharacter(TextInputState& state, std::string_view character);
// Committed text at the cursor when the line stays within the maximum
// length; false (line unchanged) when it would not.
bool insertCommitted(TextInputState& state, std::string_view text);

// The mode as programs number it, and setting one; false for a mode outside 0..5.
platform::ImeMode currentMode(const TextInputState& state);
bool setMode(TextInputState& state, int32_t mode);

}  // namespace builtins
