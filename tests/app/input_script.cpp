// Scripted input: the script's lines become window events, and the loop
// hands them over once their frame has been presented, exactly as it handles
// the desktop's (the exit key, focus and close included).
#include <gtest/gtest.h>

#include <stb_image.h>

#include <string>

#include "app/input_script.h"
#include "support/test_support.h"

namespace {

using platform::WindowEventType;
using app::InputScript;

// Tests the input script at two levels. The parser tests give InputScript text and look at the
// events it holds or the error it returns. The loop tests run assembled programs in the player
// with a script, and learn what arrived from the red value in a screenshot, from message box text,
// or from the exit code and error output. The counting program and its pixel reader further down
// serve the loop tests.
TEST(InputScript, LinesBecomeEvents)
{
    InputScript script;
    std::string error;
    // The lines also cover what the parser has to put up with: a comment, a blank line, a carriage
    // return, a key name in lower case and a frame 1 line after a frame 2 line. Of the 18 lines,
    // 16 become events.
    ASSERT_TRUE(script.parse("# a comment\n"
                             "0 key down Space\n"
                             "\n"
                             "2 key up left shift\r\n"
                             "1 text こんにちは world\n"
                             "3 mouse move 10 20\n"
                             "3 mouse move 4 25\n"
                             "3 mouse down x2\n"
                             "4 mouse wheel -2\n"
                             "5 focus lost\n"
                             "5 joy add 3\n"
                             "5 joy add 4 2\n"
                             "6 joy axis 3 1 -32768\n"
                             "6 joy button 3 31 down\n"
                             "6 joy hat 3 4500\n"
                             "6 joy hat 3 2 -1\n"
                             "7 joy remove 3\n"
                             "8 close\n",
                             error))
        << error;
    struct Expected {
        uint64_t frame;
        WindowEventType type;
        int32_t a, b, c;  // the fields that matter for the type
    };
    // Sorted by frame, with lines of one frame in their written order. Some values are derived: dx
    // is the step from the last position (4 - 10 = -6), a button takes the position of the last
    // move, and -2 wheel notches give -240. Others are defaults: joy add without a count gives 8
    // axes, and a hat line without an index means hat 0.
    const Expected expected[] = {
        {0, WindowEventType::KeyDown, 0x2C, 0x20, 0},          // scancode, virtual key
        {1, WindowEventType::TextInput, 0, 0, 0},
        {2, WindowEventType::KeyUp, 0xE1, 0x10, 0},           // moved after the frame-1 line
        {3, WindowEventType::MouseMotion, 10, 20, 10},         // x, y, dx
        {3, WindowEventType::MouseMotion, 4, 25, -6},
        {3, WindowEventType::MouseButtonDown, 4, 25, 4},       // x, y, button
        {4, WindowEventType::MouseWheel, -240, 0, 0},
        {5, WindowEventType::Deactivated, 0, 0, 0},
        {5, WindowEventType::JoyAdded, 3, 8, 0},               // device, axes
        {5, WindowEventType::JoyAdded, 4, 2, 0},
        {6, WindowEventType::JoyAxis, 3, 1, -32768},           // device, index, value
        {6, WindowEventType::JoyButton, 3, 31, 1},
        {6, WindowEventType::JoyHat, 3, 0, 4500},
        {6, WindowEventType::JoyHat, 3, 2, -1},
        {7, WindowEventType::JoyRemoved, 3, 0, 0},
        {8, WindowEventType::CloseRequested, 0, 0, 0},
    };
    // An ASSERT, because the loop indexes the parsed events by the size of the expected table.
    ASSERT_EQ(script.events().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const platform::WindowEvent& ev = script.events()[i].event;
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(script.events()[i].frame, e.frame);
        EXPECT_EQ(ev.type, e.type);
        switch (e.type) {
        case WindowEventType::KeyDown:
        case WindowEventType::KeyUp:
            EXPECT_EQ(ev.scancode, uint32_t(e.a));
            EXPECT_EQ(ev.virtualKey, uint32_t(e.b));
            break;
        case WindowEventType::TextInput: EXPECT_EQ(ev.text, "こんにちは world"); break;
        // The extra parentheses keep the preprocessor from splitting the braced lists into macro
        // arguments at their commas.
        case WindowEventType::MouseMotion: EXPECT_EQ((std::array{ev.x, ev.y, ev.dx}), (std::array{e.a, e.b, e.c})); break;
        case WindowEventType::MouseButtonDown:
            EXPECT_EQ((std::array{ev.x, ev.y, ev.button}), (std::array{e.a, e.b, e.c}));
            break;
        case WindowEventType::MouseWheel: EXPECT_EQ(ev.value, e.a); break;
        case WindowEventType::JoyAdded: EXPECT_EQ((std::array{ev.device, ev.value}), (std::array{e.a, e.b})); break;
        case WindowEventType::JoyAxis:
        case WindowEventType::JoyButton:
        case WindowEventType::JoyHat:
            EXPECT_EQ((std::array{ev.device, ev.index, ev.value}), (std::array{e.a, e.b, e.c}));
            break;
        case WindowEventType::JoyRemoved: EXPECT_EQ(ev.device, e.a); break;
        // Focus and close events carry nothing more to compare; their type and frame were checked
        // above.
        default: break;
        }
    }
    EXPECT_TRUE(script.due(0));
    // Asking whether an event is due must not use it up, so the list is still full after the call
    // above.
    EXPECT_FALSE(script.events().empty());
}

// The input method's events: clauses with the target's attribute, the
// candidate window on its page, committed text with an empty composition.
TEST(InputScript, InputMethodLines)
{
    using platform::ImeClauseAttribute;
    InputScript script;
    std::string error;
    // Bars separate clauses and candidates. The number after compose picks the target clause
    // counting from 1, with 0 for no target, while the number after candidates counts from 0.
    ASSERT_TRUE(script.parse("1 ime compose 0 にほんご\n"
                             "2 ime compose 2 日本|語|を\n"
                             "3 ime candidates 10 a|b|c|d|e|f|g|h|i|j|k|l\n"
                             "4 ime commit 日本語 を\n"
                             "5 ime cancel\n",
                             error))
        << error;
    const auto& events = script.events();
    ASSERT_EQ(events.size(), 5u);
    for (const auto& e : events)
        EXPECT_EQ(e.event.type, WindowEventType::InputMethodMessage);
    const platform::ImeMessage& typing = events[0].event.ime;
    EXPECT_EQ(typing.clauses, std::vector<std::string>{"にほんご"});
    // With target 0 the text is still being typed, so its clause is marked Input rather than
    // Converted.
    EXPECT_EQ(typing.attributes, std::vector<ImeClauseAttribute>{ImeClauseAttribute::Input});
    const platform::ImeMessage& converting = events[1].event.ime;
    EXPECT_EQ(converting.clauses, (std::vector<std::string>{"日本", "語", "を"}));
    // Target 2 marks the second clause, at index 1, and leaves the ones on either side plainly
    // converted.
    EXPECT_EQ(converting.attributes,
              (std::vector<ImeClauseAttribute>{ImeClauseAttribute::Converted, ImeClauseAttribute::TargetConverted,
                                               ImeClauseAttribute::Converted}));
    EXPECT_FALSE(converting.hasResult);
    const platform::ImeMessage& list = events[2].event.ime;
    EXPECT_EQ(list.kind, platform::ImeMessageKind::OpenCandidates);
    EXPECT_EQ(list.candidates.size(), 12u);
    EXPECT_EQ(list.selection, 10u);
    EXPECT_EQ(list.pageSize, 9u);
    // The page that holds the selection: candidate 10 with 9 to a page lies on the second page,
    // which starts at 10 / 9 * 9 = 9.
    EXPECT_EQ(list.pageStart, 9u);
    const platform::ImeMessage& commit = events[3].event.ime;
    EXPECT_TRUE(commit.hasResult);
    // The committed text runs to the end of the line, so the space inside it is kept.
    EXPECT_EQ(commit.result, "日本語 を");
    EXPECT_TRUE(commit.clauses.empty());
    const platform::ImeMessage& cancel = events[4].event.ime;
    // A cancel is an ordinary composition message with neither clauses nor a result.
    EXPECT_EQ(cancel.kind, platform::ImeMessageKind::Composition);
    EXPECT_FALSE(cancel.hasResult);
    EXPECT_TRUE(cancel.clauses.empty());
}

TEST(InputScript, BadLinesAreNamed)
{
    // Each message is only the start of the expected error. Blank lines count towards the line
    // number, as the mouse button case shows. Several values sit just past a limit: with two
    // clauses target 2 would pass and 3 fails, but with two candidates 2 already fails, because
    // candidates count from 0.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"key down Space\n", "line 1: a line starts with the frame number"},
        {"0 key down Space\n-1 close\n", "line 2: a line starts with the frame number"},
        {"0\n", "line 1: no event after the frame number"},
        {"0 key down NoSuchKey\n", "line 1: unknown key name \"NoSuchKey\""},
        {"0 key press A\n", "line 1: expected: key down|up NAME"},
        {"\n\n0 mouse down thumb\n", "line 3: expected a mouse button"},
        {"0 mouse move 1\n", "line 1: expected: mouse move X Y"},
        {"0 joy axis 0 1 40000\n", "line 1: expected: joy axis N AXIS VALUE"},
        {"0 joy hat 0 36000\n", "line 1: expected a hat angle"},
        {"0 joy button 0 1 pressed\n", "line 1: expected: joy add N"},
        {"0 focus maybe\n", "line 1: expected: focus lost|gained"},
        {"0 jump\n", "line 1: unknown event \"jump\""},
        {"99999999999999999999999 close\n", "line 1: a line starts with the frame number"},
        {"0 ime compose 3 a|b\n", "line 1: the target clause 3 is past the 2 clauses"},
        {"0 ime compose 1 a||b\n", "line 1: expected: ime compose TARGET"},
        {"0 ime compose 1\n", "line 1: expected: ime compose TARGET"},
        {"0 ime candidates 2 a|b\n", "line 1: the selected candidate 2 is past the 2 candidates"},
        {"0 ime candidates -1 a\n", "line 1: expected: ime candidates SELECTED"},
        {"0 ime commit\n", "line 1: expected: ime commit TEXT"},
        {"0 ime cancel now\n", "line 1: expected: ime compose TARGET CLAUSES"},
    };
    for (const auto& c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, error)) << c.text;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
        // A failed parse leaves no events behind, even when good lines came before the bad one, as
        // in the second case.
        EXPECT_FALSE(script.pending());
    }
}

// A line can be any length; the message quotes the start of it and says
// where it was cut (never inside a UTF-8 sequence).
TEST(InputScript, ALongBadLineIsCutInTheMessage)
{
    // 10 << 20 is 10485760 bytes, the total that the expected messages quote.
    const std::string huge(10u << 20, 'K');
    // Thirty characters make 90 bytes. The 64-byte limit falls one byte into the 22nd, so the cut
    // moves back to 21 * 3 = 63.
    std::string japanese;
    for (int i = 0; i < 30; ++i)
        japanese += "あ";  // three bytes each: byte 64 is inside a character
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"key name", "0 key down " + huge + "\n",
         "line 1: unknown key name \"" + huge.substr(0, 64) + "...\" (cut after 64 of 10485760 bytes)"},
        {"event", "0 " + huge + "\n",
         "line 1: unknown event \"" + huge.substr(0, 64) + "...\" (cut after 64 of 10485760 bytes)"},
        {"Japanese key name", "0 key up " + japanese + "\n",
         "line 1: unknown key name \"" + japanese.substr(0, 63) + "...\" (cut after 63 of 90 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.parse(c.text, error));
        // Compared whole, unlike the short messages above, so that the closing quote and the note
        // about the cut are checked too.
        EXPECT_EQ(error, c.message);
    }
}

// A program that counts its frames and clears the screen with the count as
// its red component, flipping forever; the screenshot tells at which frame
// the run ended.
const char* const countingFrames = R"(.func main frame=60
native
  mov dword ptr [ebx+40], 160
  mov dword ptr [ebx+44], 120
  mov dword ptr [ebx+48], 32
  mov dword ptr [ebx+52], 1
  mov dword ptr [ebx+56], 1
  mov dword ptr [ebx+60], 0
  mov dword ptr [ebx+64], 255
  mov dword ptr [ebx+120], 0
  vmgoto go
endnative
go:
command G@SETUP 22 10 11 12 13 14
loop:
native
  inc dword ptr [ebx+120]
  vmgoto draw
endnative
draw:
command G@CHRCLEAR 0 22 30 15 15 15
command G@FLIP 0
native
  vmgoto loop
endnative
)";

// Returns the frame count that the program painted, or -1 when there is no readable screenshot, a
// value that matches no expected frame. The count fits one colour byte because the runs stop at 60
// frames at the latest. The picture must be more than 100 pixels wide and high.
int redOfLastFrame(const testsupport::ProgramRun& run)
{
    int w = 0, h = 0, channels = 0;
    // The last argument asks for four channels whatever the file has, which is why the offset
    // below can multiply by 4.
    unsigned char* rgba = stbi_load((run.dir / "shot.png").c_str(), &w, &h, &channels, 4);
    if (rgba == nullptr)
        return -1;
    // Red is the first byte of the pixel at (100, 100). In a picture 160 wide that is byte (100 *
    // 160 + 100) * 4 = 64400.
    int red = rgba[(size_t(100) * size_t(w) + 100) * 4];
    stbi_image_free(rgba);
    return red;
}

TEST(InputScript, EventsArriveAfterTheirFrameThroughTheLoop)
{
    // The program raises its count before each clear, so frame 5 is painted with red 5 and a close
    // after it leaves 5 in the screenshot. In the pause case the close for frame 44 arrives while
    // the picture still shows 2; once focus returns, frames run on and the close waits for 44.
    const struct {
        const char* name;
        const char* script;
        int lastFrame;
    } cases[] = {
        {"close", "5 close\n", 5},
        {"exit key", "3 key down Escape\n", 3},
        {"other keys do not close", "1 key down Space\n2 key up Space\n7 close\n", 7},
        // Losing the focus pauses the program (background mode 0): no frame
        // comes, so the script's next event is handed over at once.
        {"pause", "2 focus lost\n44 close\n", 2},
        {"pause and resume", "2 focus lost\n40 focus gained\n44 close\n", 44},
    };
    for (const auto& c : cases) {
        // The limit of 60 lies beyond every expected frame, so a script that had no effect would
        // show up as a wrong red value instead of an endless run.
        auto run = testsupport::runSourceWithInput(
            countingFrames, c.script, {{"VINDARA_MAX_FRAMES", "60"}, {"VINDARA_SCREENSHOT", "shot.png"}});
        EXPECT_EQ(run->run.result.exitCode, 0) << c.name << ": " << run->run.result.err;
        EXPECT_EQ(redOfLastFrame(*run), c.lastFrame) << c.name;
    }
}


// The program's one message box must show the frame number of the script line. Frame 0 covers a
// key that is there before anything has been presented.
TEST(InputScript, AKeyIsSeenInTheTurnAfterItsFrame)
{
    for (int frame : {0, 1, 7}) {
        std::string script = std::to_string(frame) + " key down Space\n";
        auto run = testsupport::runSourceWithInput(testsupport::framesUntilSpaceProgram(), script,
                                                   {{"VINDARA_MAX_FRAMES", "60"}});
        EXPECT_EQ(run->run.result.exitCode, 0) << run->run.result.err;
        EXPECT_EQ(testsupport::boxTexts(run->run), std::vector<std::string>{std::to_string(frame)})
            << "key down at frame " << frame;
    }
}

// The first line is good, so this shows that one bad line stops the whole script. The error has to
// name the file as well as the line, and it is searched for because other output may surround it.
TEST(InputScript, AScriptThatCannotBeReadStopsTheRun)
{
    auto run = testsupport::runSourceWithInput(countingFrames, "0 key down Space\n3 mouse hover\n",
                                               {{"VINDARA_MAX_FRAMES", "5"}});
    EXPECT_EQ(run->run.result.exitCode, 2);
    EXPECT_NE(run->run.result.err.find("input.txt, line 2: expected: mouse move X Y"), std::string::npos)
        << run->run.result.err;
}

}  // namespace
