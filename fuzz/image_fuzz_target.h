// One fuzz input run as a program image: shared by the libFuzzer target and
// the test that replays the stored corpus in every build.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "vm/program_image.h"
#include "app/player.h"
#include "vm/vm_context.h"

namespace fuzzing {

constexpr uint64_t vmInstructionBudget = 5000;
constexpr uint64_t nativeInstructionLimit = 20000;
constexpr int turnLimit = 50;
constexpr int machineUses = 500;

// Starting the emulator costs far more than running an image, so one guest
// space and engine serve many inputs before they are made anew.
struct Machine {
    app::Player rt;
    int uses = 0;
    Machine()
    {
        rt.config.headless = true;
        rt.state.foreignCallsAllowed = false;
        rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, nullptr);
        rt.memory = std::make_unique<platform::GuestMemory>();
        rt.engine = platform::createUnicornEngine(*rt.memory);
        if (rt.engine)
            rt.engine->setInstructionLimit(nativeInstructionLimit);
        vm::buildCommandRows(rt.state.commandRows);
    }
};

// Runs `data` as the loader would see a file: scanned for the magic (the
// whole input is the image when there is none), then a few turns of the VM.
inline void runImage(const uint8_t* data, size_t size)
{
    static std::unique_ptr<Machine> machine;
    if (size > (1u << 20))
        return;
    if (!machine || ++machine->uses > machineUses || machine->rt.memory->damaged())
        machine = std::make_unique<Machine>();
    app::Player& rt = machine->rt;
    if (!rt.memory->valid())
        return;
    platform::GuestAddr buffer = rt.memory->allocateZeroed(uint32_t(size) + 1);
    if (buffer == 0)
        return;
    std::memcpy(rt.memory->hostPointer(buffer, uint32_t(size) + 1), data, size);
    if (rt.engine)
        rt.engine->forgetCode(buffer, uint32_t(size) + 1);
    auto magic = vm::findMagic({data, size});
    uint32_t start = magic ? uint32_t(*magic + vm::magicLength) : 0;

    rt.makeVm();
    rt.vm->install(buffer + start, uint32_t(size) - start);
    rt.vm->setInstructionBudget(vmInstructionBudget);
    for (int turn = 0; turn < turnLimit && rt.vm->runTurn(); ++turn) {
    }
    rt.vm.reset();
    rt.memory->release(buffer);
}

}  // namespace fuzzing
