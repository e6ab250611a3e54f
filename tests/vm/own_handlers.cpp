// The VM dispatches through the handler table it is given, with no player or
// subsystem behind it: what a test of the VM alone, or a new family's
// handlers before the player has them, runs on.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/cpu/native_engine.h"
#include "support/test_support.h"
#include "vm/message_boxes.h"
#include "vm/program_loader.h"
#include "vm/turn_watch.h"
#include "vm/vm_context.h"

namespace {

std::vector<std::pair<int, int32_t>> calls;  // command number, first argument

uint32_t recordCall(vm::VmContext& vm)
{
    calls.emplace_back(vm.currentCommand(), vm.argInt(0));
    return 0;
}

}  // namespace

TEST(OwnHandlers, CommandsReachTheTableTheVmWasGivenAndNothingElse)
{
    testsupport::TempDir dir;
    auto game = dir / "own.vxi";
    ASSERT_EQ(testsupport::assemble(".func main frame=40\n"
                                    ".set 10 1234\n"
                                    ".set 11 -5\n"
                                    "command SYSEXITKEY 0 10\n"
                                    "command SYSEXITKEY 0 11\n"
                                    "return\n",
                                    game)
                  .exitCode,
              0);

    vm::RunState state;
    vm::buildCommandRows(state.commandRows);
    vm::TurnWatch turnWatch;
    vm::MessageBoxRules rules{true, (dir / "boxes.jsonl").string(), {}};
    vm::MessageBoxes boxes(rules, nullptr);
    platform::GuestMemory memory;
    ASSERT_EQ(vm::loadProgramFile(game.string(), memory, state.programFile), vm::LoadStatus::Loaded);
    vm::CommandHandler handlers[vm::commandCount];
    for (vm::CommandHandler& h : handlers)
        h = &recordCall;

    // .set loads the slots with native code.
    std::unique_ptr<platform::NativeEngine> engine = platform::createNativeEngine(memory);
    ASSERT_NE(engine, nullptr);

    vm::VmParts parts;
    parts.handlers = handlers;
    parts.engine = engine.get();
    parts.state = &state;
    parts.memory = &memory;
    parts.turnWatch = &turnWatch;
    parts.boxes = &boxes;
    vm::VmContext machine(parts);
    const vm::ProgramFile& f = state.programFile;
    machine.install(f.buffer + f.imageOffset, f.size - f.imageOffset);
    calls.clear();
    for (int turn = 0; turn < 10 && machine.runTurn(); ++turn) {
    }

    EXPECT_EQ(machine.endReason(), vm::EndReason::Finished) << testsupport::readFile(dir / "boxes.jsonl");
    int exitKey = vm::findCommand("SYSEXITKEY");
    EXPECT_EQ(calls, (std::vector<std::pair<int, int32_t>>{{exitKey, 1234}, {exitKey, -5}}));
    EXPECT_EQ(state.exitKey, 27u);  // the player's own SYSEXITKEY never ran
    EXPECT_EQ(machine.subsystem<vm::Subsystem>(), nullptr);
}
