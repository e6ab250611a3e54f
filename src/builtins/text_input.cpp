/*
 * Keeps an editable Shift-JIS line and the input method's composition and candidates, fed by
 * window events. Composition passes through a small cycle: armCapture opens it, the next
 * composition message fills the working buffers, and refreshSnapshot copies them to the snapshot
 * and closes it until it is armed again. Clause queries read the snapshot, so they stay steady
 * while new messages arrive. Candidates bypass that cycle and are copied to the snapshot when one
 * is asked for. Editing keys, typed characters and committed text all change the same line and
 * cursor, and the cursor is a byte offset kept on a character boundary.
 */
#include "builtins/text_input.h"

#include <cstdio>

#include "platform/os/text_codec.h"
#include "platform/os/text_codec_utf8.h"

namespace builtins {

namespace {

using platform::ImeClauseAttribute;

// Windows virtual-key codes of the editing keys.
constexpr uint32_t vkBack = 0x08, vkReturn = 0x0D, vkEnd = 0x23, vkHome = 0x24, vkLeft = 0x25, vkRight = 0x27,
                   vkInsert = 0x2D, vkDelete = 0x2E;

bool isLead(std::string_view text, size_t at) { return platform::isSjisLeadByte(uint8_t(text[at])); }

// Bytes of the character at `at` (at < size): two for a lead byte with a byte
// after it, else one.
size_t characterLength(std::string_view text, size_t at)
{
    return isLead(text, at) && at + 1 < text.size() ? 2 : 1;
}

// Where the character before `at` starts (0 when at is 0). Characters are
// found from the start of the line: a trail byte can look like a lead byte,
// so the bytes just before the cursor cannot tell.
size_t previousCharacter(std::string_view text, size_t at)
{
    // For a one-byte character followed by a two-byte one and `at` 3, the walk visits 0 and 1 and
    // returns 1.
    size_t start = 0;
    for (size_t i = 0; i < at;) {
        start = i;
        i += characterLength(text, i);
    }
    return start;
}

bool isTargetAttribute(uint8_t attribute)
{
    return attribute == uint8_t(ImeClauseAttribute::TargetConverted) ||
           attribute == uint8_t(ImeClauseAttribute::TargetNotConverted);
}

// The composition part of a message into the capture buffers: the clauses
// joined, their offsets, one attribute per byte. A clause none of whose
// characters Shift-JIS can hold is left out.
void captureClauses(TextInputState& state, const platform::ImeMessage& message)
{
    state.composition.clear();
    state.clauseOffsets.clear();
    state.attributes.clear();
    for (size_t i = 0; i < message.clauses.size(); ++i) {
        std::string clause = hostTextToSjis(message.clauses[i], state.droppedCharacters);
        if (clause.empty())
            continue;
        // Offsets hold one entry more than there are clauses: clauses of 4 and 2 bytes give 0, 4,
        // 6.
        if (state.clauseOffsets.empty())
            state.clauseOffsets.push_back(0);
        // The index is the message's own, so attributes still match their clauses after one has
        // been left out.
        uint8_t attribute = i < message.attributes.size() ? uint8_t(message.attributes[i]) : 0;
        state.composition += clause;
        state.attributes.insert(state.attributes.end(), clause.size(), attribute);
        state.clauseOffsets.push_back(uint32_t(state.composition.size()));
    }
}

}  // namespace

std::string hostTextToSjis(std::string_view utf8, uint64_t& dropped)
{
    std::string out;
    // Converting one character at a time means an unconvertible one costs only itself, not the
    // whole text. Malformed sequences count as dropped too.
    for (size_t i = 0; i < utf8.size();) {
        platform::Utf8Char c = platform::decodeUtf8Char(utf8, i);
        std::string_view one = utf8.substr(i, c.length);
        i += c.length;
        if (c.codePoint < 0x80 && c.wellFormed) {
            out += char(c.codePoint);
            continue;
        }
        bool lossless = false;
        std::string sjis = c.wellFormed ? platform::utf8ToSjis(one, &lossless) : std::string();
        if (lossless && !sjis.empty())
            out += sjis;
        else
            ++dropped;
    }
    return out;
}

void handleTextInputEvent(TextInputState& state, const platform::WindowEvent& event)
{
    uint64_t droppedBefore = state.droppedCharacters;
    switch (event.type) {
    case platform::WindowEventType::KeyDown:
        // Auto-repeat is ignored, otherwise holding the key would flip the toggle again and again.
        if (event.virtualKey == vkInsert && !event.repeat) {
            state.insertToggled = !state.insertToggled;
            state.insertHeld = true;
        }
        if (state.editMode)
            applyEditingKey(state, event.virtualKey);
        break;
    case platform::WindowEventType::KeyUp:
        // The typing mode is worked out here only, so a press of Insert takes effect when a key is
        // next released.
        if (event.virtualKey == vkInsert)
            state.insertHeld = false;
        // The Insert key's state as the desktop reports it: held or toggled on.
        state.insert = state.insertToggled || state.insertHeld;
        break;
    case platform::WindowEventType::TextInput:
        if (state.editMode) {
            std::string typed = hostTextToSjis(event.text, state.droppedCharacters);
            // Whole characters are passed on, so in overwrite mode each typed character replaces
            // one existing character, whatever their byte widths.
            for (size_t i = 0; i < typed.size();) {
                size_t length = characterLength(typed, i);
                typeCharacter(state, std::string_view(typed).substr(i, length));
                i += length;
            }
        }
        break;
    case platform::WindowEventType::InputMethodMessage:
        if (event.ime.kind == platform::ImeMessageKind::OpenCandidates)
            captureCandidates(state, event.ime);
        else
            captureComposition(state, event.ime);
        break;
    default: break;
    }
    // Only the event that takes the count from zero prints, so the log is not flooded.
    if (droppedBefore == 0 && state.droppedCharacters > 0)
        std::fprintf(stderr, "text input: a character with no Shift-JIS form was left out (and any more will be)\n");
}

void captureComposition(TextInputState& state, const platform::ImeMessage& message)
{
    // Messages are taken only while armed; one arriving before the last capture is read, or before
    // arming, is ignored whole, its result included.
    if (state.capture != CaptureState::Armed)
        return;
    captureClauses(state, message);
    if (message.hasResult) {
        state.result = hostTextToSjis(message.result, state.droppedCharacters);
        // A result ends the choice, so candidateText and selectCandidate refuse until a new list
        // arrives.
        state.candidatesHeld = false;
        if (state.editMode)
            insertCommitted(state, state.result);
    }
    state.capture = CaptureState::Captured;
}

void captureCandidates(TextInputState& state, const platform::ImeMessage& message)
{
    CandidateList list;
    // A candidate that converts to nothing is still stored, since its position must match the
    // input method's own numbering in selectCandidate.
    for (const std::string& candidate : message.candidates)
        list.candidates.push_back(hostTextToSjis(candidate, state.droppedCharacters));
    list.selection = message.selection;
    list.pageStart = message.pageStart;
    list.pageSize = message.pageSize;
    state.candidates = std::move(list);
    state.candidatesHeld = true;
}

void armCapture(TextInputState& state)
{
    // A capture not yet read stays: arming again every frame never loses one.
    if (state.capture == CaptureState::Captured)
        return;
    state.composition.clear();
    state.clauseOffsets.clear();
    state.attributes.clear();
    state.capture = CaptureState::Armed;
}

void refreshSnapshot(TextInputState& state)
{
    if (state.capture != CaptureState::Captured)
        return;
    CompositionSnapshot& s = state.snapshot;
    s.text = state.composition;
    s.clauseOffsets = state.clauseOffsets;
    // The leading 0 is not a clause: offsets 0, 4, 6 mean two clauses.
    s.clauseCount = s.clauseOffsets.empty() ? 0 : uint32_t(s.clauseOffsets.size() - 1);
    s.targetClause = 0;
    // Clauses count from 1, leaving 0 for no target. The attribute of a clause's first byte stands
    // for the whole clause, and the last target found wins.
    for (uint32_t i = 1; i <= s.clauseCount; ++i) {
        uint32_t first = s.clauseOffsets[i - 1];
        if (first < state.attributes.size() && isTargetAttribute(state.attributes[first]))
            s.targetClause = i;
    }
    state.capture = CaptureState::Idle;
}

std::string_view clauseText(const TextInputState& state, int32_t n)
{
    const CompositionSnapshot& s = state.snapshot;
    if (n < 1 || uint32_t(n) > s.clauseCount)
        return {};
    // With offsets 0, 4, 6, clause 2 is bytes 4 up to 6. The view points into the snapshot and
    // lasts until its text is replaced.
    uint32_t from = s.clauseOffsets[size_t(n) - 1], to = s.clauseOffsets[size_t(n)];
    if (from > to || to > s.text.size())
        return {};
    return std::string_view(s.text).substr(from, to - from);
}

uint32_t clauseState(const TextInputState& state, int32_t n)
{
    if (n < 1 || uint32_t(n) > state.snapshot.clauseCount)
        return 0;
    // 3 marks the target clause and 2 the others; editSegment adds 1 for ordinary line text.
    return uint32_t(n) == state.snapshot.targetClause ? 3 : 2;
}

std::string_view candidateText(TextInputState& state, int32_t n)
{
    if (!state.candidatesHeld)
        return {};
    // The copy is made even when `n` is out of range, and it is what lets selectCandidate work. It
    // also replaces the strings behind views returned earlier.
    state.snapshot.candidates = state.candidates;
    state.snapshot.candidatesCopied = true;
    const std::vector<std::string>& list = state.snapshot.candidates.candidates;
    if (n < 1 || size_t(n) > list.size())
        return {};
    return list[size_t(n) - 1];
}

void selectCandidate(TextInputState& state, int32_t n)
{
    // The number is checked against the copied list, the one the program has read, so
    // candidateText must be called first.
    if (!state.candidatesHeld || !state.snapshot.candidatesCopied || n < 1 ||
        size_t(n) > state.snapshot.candidates.candidates.size() || state.inputMethod == nullptr)
        return;
    state.inputMethod->selectCandidate(uint32_t(n - 1));
}

EditSegment editSegment(const TextInputState& state, int32_t n)
{
    if (!state.editMode || n < 1)
        return {};
    std::string_view line = state.line;
    // Segments run: text before the cursor if there is some, the clauses, then the text after it.
    // For "abcd" with the cursor at 2 and two clauses, 1 is "ab", 2 and 3 are the clauses and 4 is
    // "cd"; with the cursor at 0 the clauses start at 1 and "abcd" is 3.
    int64_t k = state.cursor > 0 ? 1 : 0;
    int64_t clause = int64_t(n) - k;
    uint32_t count = state.snapshot.clauseCount;
    if (n == 1 && k == 1)
        return {line.substr(0, state.cursor), 1};
    if (clause >= 1 && clause <= count)
        return {clauseText(state, int32_t(clause)), clauseState(state, int32_t(clause))};
    if (int64_t(n) == int64_t(count) + k + 1 && state.cursor < line.size())
        return {line.substr(state.cursor), 1};
    return {};
}

bool applyEditingKey(TextInputState& state, uint32_t virtualKey)
{
    std::string& line = state.line;
    size_t cursor = state.cursor;
    switch (virtualKey) {
    case vkBack:
        if (cursor > 0) {
            // Erasing from the character's start removes both bytes of a double-byte character.
            size_t start = previousCharacter(line, cursor);
            line.erase(start, cursor - start);
            cursor = start;
        }
        break;
    case vkDelete:
        if (cursor < line.size())
            line.erase(cursor, characterLength(line, cursor));
        break;
    case vkLeft: cursor = previousCharacter(line, cursor); break;
    case vkRight:
        if (cursor < line.size())
            cursor += characterLength(line, cursor);
        break;
    case vkHome: cursor = 0; break;
    case vkEnd: cursor = line.size(); break;
    case vkReturn:
        // An empty line leaves nothing waiting.
        state.committedLine = line;
        line.clear();
        cursor = 0;
        break;
    // Other keys leave the line and cursor untouched. A handled key returns true even when it had
    // nothing to do, such as Left at the start.
    default: return false;
    }
    state.cursor = uint32_t(cursor);
    return true;
}

void typeCharacter(TextInputState& state, std::string_view character)
{
    // Backspace and Enter are handled as keys in applyEditingKey, so their characters must not
    // enter the line as well; tab is dropped too.
    if (character.size() == 1 && (character[0] == 8 || character[0] == 9 || character[0] == 13))
        return;
    std::string& line = state.line;
    if (line.capacity() <= line.size())
        line.reserve(line.size() + editLineGrowth);
    // Overwriting removes the whole character under the cursor, so the line may change length when
    // widths differ. At the end of the line typing simply appends.
    if (!state.insert && state.cursor < line.size())
        line.erase(state.cursor, characterLength(line, state.cursor));
    line.insert(state.cursor, character);
    state.cursor += uint32_t(character.size());
}

bool insertCommitted(TextInputState& state, std::string_view text)
{
    // The limit is in bytes and the text goes in whole or not at all, so no character is split.
    // Committed text is inserted even in overwrite mode.
    if (state.line.size() + text.size() > state.maxLength)
        return false;
    state.line.insert(state.cursor, text);
    state.cursor += uint32_t(text.size());
    return true;
}

platform::ImeMode currentMode(const TextInputState& state)
{
    // The local mode is used only while no input method is attached; setMode follows the same
    // choice.
    return state.inputMethod != nullptr ? state.inputMethod->mode() : state.localMode;
}

bool setMode(TextInputState& state, int32_t mode)
{
    // The range is checked before the cast, so a number outside 0 to 5 changes nothing.
    if (mode < 0 || mode > 5)
        return false;
    if (state.inputMethod != nullptr)
        state.inputMethod->setMode(platform::ImeMode(mode));
    else
        state.localMode = platform::ImeMode(mode);
    return true;
}

}  // namespace builtins
