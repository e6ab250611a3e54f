// Recording the events a program receives as an input script, and playing
// the recording back: the same events, and a deterministic run replayed
// presents the same frames.
#include <gtest/gtest.h>

#include "app/input_recording.h"
#include "app/input_script.h"
#include "support/test_support.h"

using namespace testsupport;
using platform::WindowEvent;
using platform::WindowEventType;

namespace {

// Checks recording twice over, first on the recorder alone and then through the player. The first
// test hands built events to InputRecorder, parses the file it wrote with InputScript and compares
// the events field by field. The second makes the player record while it replays a script, replays
// that recording, and compares frame hashes. This helper sets only the type; callers fill in the
// fields that matter to it.
WindowEvent event(WindowEventType type)
{
    WindowEvent e;
    e.type = type;
    return e;
}

TEST(InputRecording, RecordedLinesReadBackAsTheSameEvents)
{
    std::vector<WindowEvent> events;
    // The place an event takes in the vector later becomes its frame number, so the order of the
    // add calls matters.
    auto add = [&](WindowEventType type, auto fill) {
        WindowEvent e = event(type);
        fill(e);
        events.push_back(e);
    };
    add(WindowEventType::KeyDown, [](WindowEvent& e) { e.scancode = platform::scancodeFromName("Left Shift"); });
    add(WindowEventType::KeyUp, [](WindowEvent& e) { e.scancode = platform::scancodeFromName("Keypad Enter"); });
    add(WindowEventType::TextInput, [](WindowEvent& e) { e.text = "こんにちは world"; });
    add(WindowEventType::MouseMotion, [](WindowEvent& e) { e.x = 10, e.y = 20; });
    // Pressed where the motion above left the cursor, so the recording needs no extra move line
    // here, unlike the release at (12, 25).
    add(WindowEventType::MouseButtonDown, [](WindowEvent& e) { e.x = 10, e.y = 20, e.button = 4; });
    add(WindowEventType::MouseButtonUp, [](WindowEvent& e) { e.x = 12, e.y = 25, e.button = 1; });  // moved first
    // Two notches down: a script counts notches of 120, so this has to be written as -2 to read
    // back as -240.
    add(WindowEventType::MouseWheel, [](WindowEvent& e) { e.value = -240; });
    add(WindowEventType::Deactivated, [](WindowEvent&) {});
    add(WindowEventType::Activated, [](WindowEvent&) {});
    add(WindowEventType::JoyAdded, [](WindowEvent& e) { e.device = 3, e.value = 2; });
    add(WindowEventType::JoyAxis, [](WindowEvent& e) { e.device = 3, e.index = 1, e.value = -32768; });
    add(WindowEventType::JoyButton, [](WindowEvent& e) { e.device = 3, e.index = 31, e.value = 1; });
    add(WindowEventType::JoyHat, [](WindowEvent& e) { e.device = 3, e.index = 2, e.value = -1; });
    add(WindowEventType::JoyRemoved, [](WindowEvent& e) { e.device = 3; });
    add(WindowEventType::CloseRequested, [](WindowEvent&) {});

    TempDir dir;
    app::InputRecorder recorder;
    ASSERT_TRUE(recorder.open((dir / "rec.txt").string()));
    // A frame of its own for each event lets the comparison below check frame numbers as well as
    // order.
    for (size_t i = 0; i < events.size(); ++i)
        recorder.record(i, events[i]);
    // None of the next three events may reach the file; a line for one of them would break the
    // size check.
    WindowEvent repeat = event(WindowEventType::KeyDown);
    repeat.scancode = platform::scancodeFromName("A");
    repeat.repeat = true;
    recorder.record(99, repeat);                                   // a script has no repeats
    recorder.record(99, event(WindowEventType::Moved));            // nor window moves
    recorder.record(99, event(WindowEventType::MouseWheel));       // nor a wheel that did not turn a notch

    app::InputScript script;
    std::string error;
    // The recorder is still open at this point, so the test relies on its lines having reached the
    // file without a close.
    std::string text = readFile(dir / "rec.txt");
    ASSERT_TRUE(script.parse(text, error)) << error << "\n" << text;
    std::vector<app::ScriptedEvent> read = script.events();
    ASSERT_EQ(read.size(), events.size() + 1) << text;  // the button released away from the cursor moved there first
    // The extra move stands just before the release, which is event 5. With it gone, the 16 events
    // read line up with the 15 recorded.
    read.erase(read.begin() + 5);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const WindowEvent &want = events[i], &got = read[i].event;
        EXPECT_EQ(read[i].frame, i);
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.scancode, want.scancode);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.button, want.button);
        EXPECT_EQ(got.device, want.device);
        EXPECT_EQ(got.index, want.index);
        EXPECT_EQ(got.value, want.value);
        if (want.type == WindowEventType::MouseButtonUp || want.type == WindowEventType::MouseMotion) {
            EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(want.x, want.y));
        }
    }
}

TEST(InputRecording, ADeterministicRunReplaysToTheSameFrames)
{
    TempDir dir;
    writeFile(dir / "play.txt", "5 mouse move 30 40\n8 mouse down left\n20 key down Right\n35 key up Right\n"
                                "40 mouse up left\n50 key down Q\n");
    // The play lambda captures this map by reference, so an engine set for one run stays set for
    // later ones until it is erased.
    std::map<std::string, std::string> env = {{"VINDARA_HEADLESS", "1"}, {"VINDARA_MAX_FRAMES", "70"}};
    auto play = [&](const std::vector<std::string>& options, const std::string& hashes,
                    const std::string& engine = "") {
        if (!engine.empty())
            env["VINDARA_NATIVE_ENGINE"] = engine;
        std::vector<std::string> argv = {VINDARA_PLAYER, "--deterministic", "--frame-hashes", hashes};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(VINDARA_BINARY_DIR "/examples/catch.vxi");
        RunResult r = runProcess(argv, env);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a lambda that returns a string.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(hashes);
    };
    // Replays and records in one run, so the recording holds what the player delivered from the
    // script.
    std::string recorded = play({"--replay", (dir / "play.txt").string(), "--record", (dir / "rec.txt").string()},
                                (dir / "h0.txt").string());
    std::string replayed = play({"--replay", (dir / "rec.txt").string()}, (dir / "h1.txt").string());
    // The program's native code run on the emulator instead of the translator.
    std::string emulated = play({"--replay", (dir / "rec.txt").string()}, (dir / "h3.txt").string(), "unicorn");
    // Back to the default engine, so that the run without input differs from the first run in its
    // input alone.
    env.erase("VINDARA_NATIVE_ENGINE");
    std::string without = play({}, (dir / "h2.txt").string());
    // Two empty hash files would compare equal, so this keeps the checks below from passing on
    // nothing.
    EXPECT_FALSE(recorded.empty());
    EXPECT_EQ(replayed, recorded) << readFile(dir / "rec.txt");
    EXPECT_EQ(emulated, recorded);
    EXPECT_NE(without, recorded);  // the input made a difference, so the replay carried it
}

}  // namespace
