// Differential checks of the native engines: the same chunk runs on the
// emulator and on the translator from the same state, and the states they
// end in must be the same. Shared by the hand-written and the random cases.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/cpu/guest_memory.h"
#include "platform/cpu/native_engine.h"

namespace nativetest {

constexpr uint32_t codeBytes = 64 * 1024;
constexpr uint32_t frameBytes = 4096;
constexpr uint32_t stackBytes = 4096;  // the top of the native stack that is set and compared

// Machine code from Intel-syntax x86-32 source, assembled by GNU as; empty
// (and a test failure) when the source does not assemble.
std::vector<uint8_t> assembleX86(const std::string& source);

struct StartState {
    platform::NativeRegisters registers{};  // ESP and EBX are set by the call
    platform::NativeFpuState fpu{};
    std::vector<uint8_t> frame = std::vector<uint8_t>(frameBytes);
    std::vector<uint8_t> stack = std::vector<uint8_t>(stackBytes);
};

// Random registers, flags, frame, stack and XMM contents; an empty x87 stack.
StartState randomStart(std::mt19937_64& rng);

struct EndState {
    platform::NativeOutcome outcome;
    platform::NativeRegisters registers{};
    platform::NativeFpuState fpu{};
    std::vector<uint8_t> frame;
    std::vector<uint8_t> stack;
};

// Which parts of the end states are compared. The emulator does not model
// some things the processor does: the sticky exception flags of x87 and
// SSE, C1 after arithmetic, and flags the processor leaves undefined.
struct CompareMask {
    uint32_t eflags = platform::comparedEflags;
    uint16_t fpuStatus = 0x4500 | platform::comparedX87StackTop;  // C0 C2 C3 and TOP
    int x87Depth = -1;              // ST(0)..ST(depth-1) are compared; -1: as the translator reports
    uint32_t mxcsr = platform::comparedMxcsr;
    bool registersOnFault = true;
};

class EnginePair {
public:
    EnginePair();
    bool valid() const { return reference_ && translator_; }

    platform::GuestAddr codeAddress() const { return code_; }
    platform::GuestAddr frameAddress() const { return frame_; }

    // Runs `code` (placed at codeAddress) on one engine from `start`.
    EndState run(bool onTranslator, const std::vector<uint8_t>& code, const StartState& start,
                 uint64_t instructionLimit = 2000000);
    // Runs on both; empty when the end states agree, else what differs.
    std::string compare(const std::vector<uint8_t>& code, const StartState& start, const CompareMask& mask = {},
                        EndState* reference = nullptr, EndState* translated = nullptr);

    platform::NativeEngine& translator() { return *translator_; }

private:
    platform::GuestMemory referenceMemory_;
    platform::GuestMemory translatorMemory_;
    std::unique_ptr<platform::NativeEngine> reference_;
    std::unique_ptr<platform::NativeEngine> translator_;
    platform::GuestAddr code_ = 0;
    platform::GuestAddr frame_ = 0;
};

// Differences between two end states under `mask`; empty when none.
std::string describeDifferences(const EndState& reference, const EndState& translated, const CompareMask& mask);

// Random instruction sequences with known flag definedness and x87 depth,
// for code placed at `codeBase`. The program expects `frameWords` (offset,
// value) written into the frame before it runs.
struct GeneratedProgram {
    std::vector<uint8_t> code;
    CompareMask mask;
    bool endsWithFault = false;  // a fault was generated on purpose
    std::vector<std::pair<uint32_t, uint32_t>> frameWords;
};
GeneratedProgram generateProgram(std::mt19937_64& rng, uint32_t codeBase);

// One line per instruction, for failure messages.
std::string disassemble(const std::vector<uint8_t>& code, uint32_t base);

}  // namespace nativetest
