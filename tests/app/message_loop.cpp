// The main loop against a scripted window: the exit key, activation and the
// background mode, and that the loop waits instead of spinning.
#include <gtest/gtest.h>

#include <deque>

#include "app/message_loop.h"
#include "vm/program_loader.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

using namespace testsupport;
using platform::WindowEvent;
using platform::WindowEventType;

namespace {

// Delivers each scripted event once the loop has polled `afterPolls` times.
class ScriptedWindow final : public platform::Window {
public:
    // afterPolls counts from the window's first poll, not from the event before it. Just the front
    // entry is looked at, so entries have to stand in rising order or an early one waits behind a
    // late one.
    struct Scripted {
        int afterPolls;
        WindowEvent event;
    };
    std::deque<Scripted> script;
    int polls = 0, waits = 0, shows = 0;
    // Set when the loop blocks with the script used up. The wait then hands out a close, so a test
    // fails on this flag instead of hanging.
    bool waitedWithNothingLeft = false;
    vm::PresentedFrames* presenting = nullptr;  // counts a frame per poll, as a program that flips each turn

    void show() override { ++shows; }
    bool pollEvent(WindowEvent& event) override
    {
        ++polls;
        if (presenting != nullptr)
            presenting->notePresented();
        if (!posted_.empty()) {
            event = posted_.front();
            posted_.pop_front();
            return true;
        }
        // The test is >= because an entry may come due while another event is being delivered: two
        // entries at 5 arrive at polls 5 and 6.
        if (!script.empty() && polls >= script.front().afterPolls) {
            event = script.front().event;
            script.pop_front();
            return true;
        }
        return false;
    }
    bool waitEvent(WindowEvent& event, int) override
    {
        ++waits;
        if (!posted_.empty())
            return pollEvent(event);
        if (script.empty()) {
            waitedWithNothingLeft = true;
            event.type = WindowEventType::CloseRequested;
            return true;
        }
        // A wait hands over the front entry whatever its afterPolls says, which is how an entry
        // set for poll 1000000 can arrive at all.
        event = script.front().event;
        script.pop_front();
        return true;
    }
    void postClose() override
    {
        WindowEvent close;
        close.type = WindowEventType::CloseRequested;
        posted_.push_back(close);
    }
    platform::ScreenRect clientScreenRect() const override { return {10, 20, 580, 188}; }
    void setTitle(const std::string&) override {}
    int showMessageBox(const platform::MessageBoxRequest&) override { return 1; }
    bool offscreen() const override { return true; }

private:
    std::deque<WindowEvent> posted_;
};

WindowEvent key(uint32_t vk)
{
    WindowEvent e;
    e.type = WindowEventType::KeyDown;
    e.virtualKey = vk;
    return e;
}

WindowEvent of(WindowEventType type)
{
    WindowEvent e;
    e.type = type;
    return e;
}

// Counts its turns in global 0 and yields after each.
const char* countingProgram = R"(
.func main frame=12 globals=4
%PROLOGUE%
top:
native
  mov eax, [ebx+12]
  inc dword ptr [eax]
  vmgoto w
endnative
w:
command S@WAIT 0
native
  vmgoto top
endnative
)";

struct LoopRun {
    TempDir dir;
    app::Player rt;
    ScriptedWindow window;
    uint32_t counterAddress = 0;

    explicit LoopRun(const std::string& prologue)
    {
        std::string source = countingProgram;
        // 10 is the length of %PROLOGUE%. The prologue lands above the top label, so the program
        // runs it once and the jump back to top skips it.
        source.replace(source.find("%PROLOGUE%"), 10, prologue);
        auto game = dir / "loop.vxi";
        // The ASSERT macros return from the function, which a constructor does not allow; with
        // EXPECT a failure is recorded and construction goes on.
        EXPECT_EQ(assemble(source, game).exitCode, 0);
        rt.config.headless = true;
        rt.window = &window;
        // MessageBoxes is handed the config and the window pointer, so both are set first;
        // likewise the memory has to exist before the engine is created on it.
        rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, rt.window);
        rt.memory = std::make_unique<platform::GuestMemory>();
        rt.engine = platform::createUnicornEngine(*rt.memory);
        vm::buildCommandRows(rt.state.commandRows);
        EXPECT_EQ(vm::loadProgramFile(game.string(), *rt.memory, rt.state.programFile),
                  vm::LoadStatus::Loaded);
        rt.makeVm();
        const vm::ProgramFile& f = rt.state.programFile;
        rt.vm->install(f.buffer + f.imageOffset, f.size - f.imageOffset);
    }

    // Runs the loop and returns how many turns the program counted. Teardown
    // reads the last frame before it destroys the context; the counter is
    // sampled there, while the global area is still known.
    uint32_t run()
    {
        uint32_t count = 0;
        rt.state.frames.setReader([this, &count](vm::Picture&) {
            if (rt.vm)
                rt.memory->read32(rt.vm->globalArea(), count);
            return false;
        });
        // One frame is noted before the loop starts, so teardown has a last frame to read even if
        // the program ends in its first turn.
        rt.state.frames.notePresented();
        app::runMessageLoop(rt);
        return count;
    }
};

}  // namespace

TEST(MessageLoop, EscapeClosesTheWindowWhateverTheProgramDoes)
{
    LoopRun r("");
    r.window.script.push_back({6, key(0x1B)});
    uint32_t turns = r.run();
    EXPECT_GE(turns, 3u);
    EXPECT_LE(turns, 6u);
    EXPECT_EQ(r.rt.exitStatus, 0);
    EXPECT_FALSE(r.window.waitedWithNothingLeft);
    EXPECT_EQ(r.window.shows, 1);
}

TEST(MessageLoop, ExitKeyZeroTurnsTheExitKeyOff)
{
    LoopRun r("command SYSEXITKEY 0 0");
    r.window.script.push_back({5, key(0x1B)});
    // With 0 as the exit key, a plain comparison of codes would take this event for it.
    r.window.script.push_back({5, key(0)});  // a key with no virtual-key code
    r.window.script.push_back({40, of(WindowEventType::CloseRequested)});
    uint32_t turns = r.run();
    EXPECT_GE(turns, 30u);  // Escape did not end it; the close button did
}

TEST(MessageLoop, ExitKeyCanBeAnyKey)
{
    // Operand n names the dword at ebx+4n, so the value written at ebx+40 is read as operand 10.
    LoopRun r("native\n mov dword ptr [ebx+40], 0x41\n vmgoto p\nendnative\np:\ncommand SYSEXITKEY 0 10");
    r.window.script.push_back({5, key(0x1B)});
    // The turn count tells which event ended the run: Escape at poll 5 must pass, 0x41 stops it by
    // 10, and the close at 60 would push the count far over the limit.
    r.window.script.push_back({10, key(0x41)});
    r.window.script.push_back({60, of(WindowEventType::CloseRequested)});
    uint32_t turns = r.run();
    EXPECT_GE(turns, 5u);
    EXPECT_LE(turns, 10u);
}

TEST(MessageLoop, InactiveProgramWaitsAndResumesWhereItYielded)
{
    LoopRun r("");
    r.window.script.push_back({4, of(WindowEventType::Deactivated)});
    r.window.script.push_back({1000000, of(WindowEventType::Activated)});  // only a wait delivers it
    r.window.script.push_back({20, of(WindowEventType::CloseRequested)});
    uint32_t turns = r.run();
    // While inactive the loop blocked in waitEvent instead of polling on.
    EXPECT_EQ(r.window.waits, 1);
    // Deactivation comes at poll 4, so ten turns are reached only if the program goes on after the
    // wait.
    EXPECT_GE(turns, 10u);
    EXPECT_FALSE(r.window.waitedWithNothingLeft);
}

TEST(MessageLoop, BackgroundModeKeepsAnInactiveProgramRunning)
{
    LoopRun r("native\n mov dword ptr [ebx+40], 1\n vmgoto p\nendnative\np:\ncommand S@BACKGROUND 0 10");
    r.window.script.push_back({3, of(WindowEventType::Deactivated)});
    r.window.script.push_back({30, of(WindowEventType::CloseRequested)});
    uint32_t turns = r.run();
    EXPECT_EQ(r.window.waits, 0);
    EXPECT_GE(turns, 20u);
}

TEST(MessageLoop, ProgramEndClosesTheWindowWithItsStatus)
{
    struct Case {
        const char* program;
        int status;
    };
    // Both prologues end the run before top is reached. The script stays empty, so a loop that
    // waited for a close would set waitedWithNothingLeft.
    const Case cases[] = {{"command SYSEXIT 0", 0}, {"command #0 0", 2}};
    for (const Case& c : cases) {
        LoopRun r(c.program);
        r.run();
        EXPECT_EQ(r.rt.exitStatus, c.status) << c.program;
        EXPECT_FALSE(r.rt.vm);
        EXPECT_FALSE(r.window.waitedWithNothingLeft);
    }
}

TEST(MessageLoop, FrameLimitEndsTheRunAsIfClosed)
{
    LoopRun r("");
    r.rt.config.maxFrames = 12;
    r.window.presenting = &r.rt.state.frames;
    // The frame noted in run() plus one per poll make 12 at poll 11. The close at poll 1000 is
    // there to end a run that missed its limit, which then fails on the turn count.
    r.window.script.push_back({1000, of(WindowEventType::CloseRequested)});
    uint32_t turns = r.run();
    EXPECT_GE(r.rt.state.frames.count(), 12u);
    EXPECT_LE(turns, 13u);
    EXPECT_EQ(r.rt.exitStatus, 0);
    EXPECT_FALSE(r.window.waitedWithNothingLeft);
}
