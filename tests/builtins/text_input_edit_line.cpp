// The one-line editor: typed characters, the editing keys, insert and
// overwrite, committed text and its maximum length. Lines are written here in
// UTF-8 and compared as the Shift-JIS bytes the editor holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/text_input.h"
#include "platform/os/text_codec.h"

namespace {

using builtins::TextInputState;
using platform::WindowEvent;
using platform::WindowEventType;

// Windows virtual-key codes, the numbering that key events carry in virtualKey.
constexpr uint32_t vkBack = 0x08, vkReturn = 0x0D, vkEnd = 0x23, vkHome = 0x24, vkLeft = 0x25, vkRight = 0x27,
                   vkInsert = 0x2D, vkDelete = 0x2E;

// The lossless check guards the expectations themselves: a character lost in conversion would
// shorten the expected line unnoticed. Text meant to be dropped, like the emoji case, therefore
// appears only in the typed steps.
std::string sjis(const std::string& utf8)
{
    bool lossless = false;
    std::string out = platform::utf8ToSjis(utf8, &lossless);
    EXPECT_TRUE(lossless) << utf8;
    return out;
}

// One step of a case: typed text, or a key pressed and released.
struct Step {
    const char* typed;  // null for a key
    uint32_t key;
};
Step type(const char* text) { return {text, 0}; }
Step key(uint32_t vk) { return {nullptr, vk}; }

// All steps act on the same state, so the cursor and the insert mode carry over from step to step
// and from one call to the next.
void play(TextInputState& state, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        WindowEvent ev;
        if (s.typed != nullptr) {
            ev.type = WindowEventType::TextInput;
            // The whole string travels in one event, so the editor has to split it into characters
            // itself.
            ev.text = s.typed;
            builtins::handleTextInputEvent(state, ev);
            continue;
        }
        ev.type = WindowEventType::KeyDown;
        ev.virtualKey = s.key;
        builtins::handleTextInputEvent(state, ev);
        // The release follows each press because it must not edit again: a single Left is expected
        // to move by one character, not two.
        ev.type = WindowEventType::KeyUp;
        builtins::handleTextInputEvent(state, ev);
    }
}

// Overwrite is the starting mode, and Insert switches it. After "ABC" and two Lefts the cursor is
// at 1, so X replaces B and gives "AXC"; with Insert pressed first it gives "AXBC". Overwriting
// exchanges characters, not bytes: ア typed over the a of "abc" removes one byte and adds two,
// leaving "bc" intact.
TEST(TextInputEditLine, TypingAndEditingKeys)
{
    // Character boundaries cannot be found from the preceding byte alone. "亜a" is 88 9F 61; taking
    // 9F for a lead byte would pair it with 61, and Backspace would remove both and leave a stray
    // 88.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string line;  // UTF-8
        // The offset counts Shift-JIS bytes from 0, so behind "aア" it is 1 + 2 = 3.
        uint32_t cursor;   // bytes
    };
    // 亜 is 88 9F: its trail byte is also a lead byte.
    const Case cases[] = {
        {"insert between", {key(vkInsert), type("ABC"), key(vkLeft), key(vkLeft), type("X")}, "AXBC", 2},
        {"overwrite", {type("ABC"), key(vkLeft), key(vkLeft), type("X")}, "AXC", 2},
        {"overwrite at the end appends", {type("AB"), type("C")}, "ABC", 3},
        {"Insert toggles back", {key(vkInsert), key(vkInsert), type("AB"), key(vkHome), type("X")}, "XB", 1},
        {"Backspace takes a double-byte character whole", {type("aアイ"), key(vkBack)}, "aア", 3},
        {"Backspace after a trail byte that looks like a lead", {type("亜a"), key(vkBack)}, "亜", 2},
        {"Backspace behind 亜", {type("亜"), key(vkBack)}, "", 0},
        {"Backspace at the start", {type("ab"), key(vkHome), key(vkBack)}, "ab", 0},
        {"Left over double-byte characters", {type("aアイ"), key(vkLeft), key(vkLeft)}, "aアイ", 1},
        {"Left never below 0", {type("ア"), key(vkLeft), key(vkLeft)}, "ア", 0},
        {"Right over double-byte characters", {type("アbイ"), key(vkHome), key(vkRight), key(vkRight)}, "アbイ", 3},
        {"Right stops at the end", {type("aイ"), key(vkHome), key(vkRight), key(vkRight), key(vkRight)}, "aイ", 3},
        {"Delete a double-byte character", {type("aアb"), key(vkHome), key(vkRight), key(vkDelete)}, "ab", 1},
        {"Delete at the end", {type("ab"), key(vkDelete)}, "ab", 2},
        {"End", {type("abc"), key(vkHome), key(vkEnd)}, "abc", 3},
        {"typed double-byte character inserted whole",
         {key(vkInsert), type("ab"), key(vkLeft), type("ア")}, "aアb", 3},
        {"overwriting a double-byte character with one byte", {type("アb"), key(vkHome), type("x")}, "xb", 1},
        {"overwriting one byte with a double-byte character", {type("abc"), key(vkHome), type("ア")}, "アbc", 2},
        {"tab and carriage return are not typed", {type("a\tb\rc")}, "abc", 3},
        {"a character Shift-JIS cannot hold is left out", {type("a😀b")}, "ab", 2},
        {"Enter empties the line", {type("name"), key(vkReturn)}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh state, or the insert mode and cursor of the previous one would
        // leak in. The edit line works without an input method, hence the null.
        TextInputState state(nullptr);
        state.editMode = true;
        play(state, c.steps);
        EXPECT_EQ(state.line, sjis(c.line));
        EXPECT_EQ(state.cursor, c.cursor);
    }
}

// Enter is among the steps so that the commit path is covered too, not just the line and cursor.
TEST(TextInputEditLine, NothingChangesOutsideEditMode)
{
    TextInputState state(nullptr);
    play(state, {type("abc"), key(vkBack), key(vkReturn)});
    EXPECT_EQ(state.line, "");
    EXPECT_EQ(state.cursor, 0u);
    EXPECT_EQ(state.committedLine, "");
}

TEST(TextInputEditLine, EnterCommitsTheLineAndAnEmptyLineCommitsNothing)
{
    TextInputState state(nullptr);
    state.editMode = true;
    play(state, {type("太郎"), key(vkReturn)});
    EXPECT_EQ(state.committedLine, sjis("太郎"));
    // Emptied by hand, since the name from the first Enter would otherwise still be there and hide
    // what the second one does.
    state.committedLine.clear();
    play(state, {key(vkReturn)});
    EXPECT_TRUE(state.committedLine.empty());
}

// Text the input method commits goes in at the cursor while the line stays
// within the maximum length; typed text is never limited.
TEST(TextInputEditLine, CommittedTextKeepsToTheMaximumLength)
{
    // The limit is in bytes and applies to the line as a whole: "ab" plus the four bytes of 日本
    // makes 6. With a maximum of 5 the commit is refused entirely; it is not shortened to 日.
    struct Case {
        const char* what;
        int32_t maxLength;
        const char* committed;
        std::string line;
        uint32_t cursor;
    };
    const Case cases[] = {
        {"fits exactly", 6, "日本", "ab日本", 6},
        {"one byte too long", 5, "日本", "ab", 2},
        {"maximum 0", 0, "x", "ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextInputState state(nullptr);
        state.editMode = true;
        state.maxLength = uint32_t(c.maxLength);
        play(state, {type("ab")});
        // Arming has to come before the message, because a capture that is not armed drops it.
        builtins::armCapture(state);
        platform::ImeMessage commit;
        commit.hasResult = true;
        commit.result = c.committed;
        builtins::captureComposition(state, commit);
        EXPECT_EQ(state.line, sjis(c.line));
        EXPECT_EQ(state.cursor, c.cursor);
        EXPECT_EQ(state.result, sjis(c.committed));  // readable either way
    }
    TextInputState state(nullptr);
    state.editMode = true;
    state.maxLength = 2;
    play(state, {type("abcdef")});
    EXPECT_EQ(state.line, "abcdef");
}

}  // namespace
