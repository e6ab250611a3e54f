// The watchdog and the desktop's close: a program stuck in its own code has
// the window's events read for it, only while its thread is held away from
// the window layer, and a close it does not come back for abandons the run.
#include "app/run_watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/stop_signals.h"
#include "vm/program_loader.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

namespace {

// A window whose desktop holds a close request. Looking at it while the
// window's thread could be using the window layer ends the process with
// status 3 instead of the abandoned run's 0.
class ClosedWindow final : public platform::Window {
public:
    explicit ClosedWindow(vm::TurnWatch& watch) : watch_(watch) {}
    void show() override {}
    bool pollEvent(platform::WindowEvent&) override { return false; }
    bool waitEvent(platform::WindowEvent&, int) override { return false; }
    void postClose() override {}
    bool closeRequestWaiting() override
    {
        if (!watch_.holding() || watch_.phase() != vm::TurnWatch::Phase::Program) {
            std::fprintf(stderr, "the window was looked at while its thread was free\n");
            std::_Exit(3);
        }
        return true;
    }
    platform::ScreenRect clientScreenRect() const override { return {0, 0, 1, 1}; }
    void setTitle(const std::string&) override {}
    int showMessageBox(const platform::MessageBoxRequest&) override { return 1; }

private:
    vm::TurnWatch& watch_;
};

// Runs `program` for one turn under a watchdog; never returns.
[[noreturn]] void runStuck(const std::string& program)
{
    testsupport::TempDir dir;
    auto game = dir / "stuck.vxi";
    if (testsupport::assemble(program, game).exitCode != 0)
        std::_Exit(5);
    app::Player rt;
    ClosedWindow window(rt.turnWatch);
    rt.config.headless = true;
    rt.window = &window;
    rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, rt.window);
    rt.memory = std::make_unique<platform::GuestMemory>();
    rt.engine = platform::createUnicornEngine(*rt.memory);
    vm::buildCommandRows(rt.state.commandRows);
    if (vm::loadProgramFile(game.string(), *rt.memory, rt.state.programFile) != vm::LoadStatus::Loaded)
        std::_Exit(6);
    rt.makeVm();
    const vm::ProgramFile& f = rt.state.programFile;
    rt.vm->install(f.buffer + f.imageOffset, f.size - f.imageOffset);
    platform::catchStopSignals();
    app::RunWatchdog watchdog(rt);
    rt.vm->runTurn();
    std::_Exit(7);
}

}  // namespace

TEST(RunWatchdogDeathTest, ADesktopCloseAbandonsAStuckProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        const char* program;
        const char* message;
    } cases[] = {
        {"native chunk", ".func main frame=12\nnative\nspin:\n  jmp spin\nendnative\n",
         "vindara: abandoned the program, stuck in native code, 0\\.5 s after the window's close request"},
        {"loop that never yields",
         ".func main frame=12\ntop:\ncommand ABS 9 10\nnative\n  vmgoto top\nendnative\n",
         "vindara: abandoned the program, stuck in a loop that never yields, 0\\.5 s after the window's close "
         "request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(runStuck(c.program), testing::ExitedWithCode(0), c.message);
    }
}
