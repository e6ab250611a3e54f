// Guest code runs as user code of a 32-bit Windows process on every engine:
// what such a process may not run ends the run at that instruction with the
// same fault everywhere (the emulator once crashed on a debug register and
// ran I/O, descriptor tables and system calls as a kernel would), segment
// registers hold the process's selectors, and reloading those is all a
// program may do with them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "native_differential.h"

namespace {

using namespace nativetest;
using platform::GuestAddr;
using platform::GuestMemory;
using platform::NativeEngine;
using platform::NativeFault;
using platform::NativeOutcome;

struct EngineKind {
    const char* name;
    std::function<std::unique_ptr<NativeEngine>(GuestMemory&)> create;
};
const EngineKind engineKinds[] = {
    {"emulator", platform::createUnicornEngine},
    {"translator", platform::createTranslatorEngine},
    {"compare", platform::createCheckingEngine},
};

struct ChunkRun {
    NativeOutcome outcome;
    platform::NativeRegisters registers{};
    GuestAddr code = 0;
    uint32_t frameWord = 0;  // the first word of the frame afterwards
};

// `bytes` on a fresh engine of `kind`, with the frame in EBX, IF set (a
// user process runs with interrupts on) and the other registers zero.
ChunkRun runChunk(const EngineKind& kind, const std::vector<uint8_t>& bytes)
{
    GuestMemory memory;
    ChunkRun run;
    run.code = memory.allocatePages(4096);
    GuestAddr frame = memory.allocateZeroed(4096);
    std::unique_ptr<NativeEngine> engine = kind.create(memory);
    EXPECT_NE(engine, nullptr);
    if (engine == nullptr)
        return run;
    std::memcpy(memory.hostPointer(run.code, uint32_t(bytes.size())), bytes.data(), bytes.size());
    platform::NativeRegisters start{};
    start.eflags = 0x202;
    engine->setRegisters(start);
    run.outcome = engine->call(run.code, frame);
    run.registers = engine->registers();
    memory.read32(frame, run.frameWord);
    return run;
}

// Each instruction runs after `mov eax, 0x1234` (a debug breakpoint's
// enable bits for DR7): the run stops at it, EAX as it was.
TEST(NativeUserMode, InstructionsAProcessMayNotRunStopEveryEngineAlike)
{
    struct Case {
        const char* instruction;
        NativeFault fault;
    };
    const Case cases[] = {
        {"mov dr7, eax", NativeFault::PrivilegedInstruction},  // crashed the emulator
        {"mov eax, dr0", NativeFault::PrivilegedInstruction},
        {"cli", NativeFault::PrivilegedInstruction},
        {"sti", NativeFault::PrivilegedInstruction},
        {"hlt", NativeFault::PrivilegedInstruction},
        {"in al, 0x60", NativeFault::PrivilegedInstruction},
        {"out 0x80, al", NativeFault::PrivilegedInstruction},
        {"insb", NativeFault::PrivilegedInstruction},
        {"outsd", NativeFault::PrivilegedInstruction},
        {"sgdt [ebx]", NativeFault::PrivilegedInstruction},
        {"lgdt [ebx]", NativeFault::PrivilegedInstruction},
        {"sidt [ebx]", NativeFault::PrivilegedInstruction},
        {"str ax", NativeFault::PrivilegedInstruction},
        {"smsw ax", NativeFault::PrivilegedInstruction},
        {"mov eax, cr0", NativeFault::PrivilegedInstruction},
        {"mov cr0, eax", NativeFault::PrivilegedInstruction},
        {"mov eax, cr3", NativeFault::PrivilegedInstruction},
        {"mov cr3, eax", NativeFault::PrivilegedInstruction},
        {"rdmsr", NativeFault::PrivilegedInstruction},
        {"wrmsr", NativeFault::PrivilegedInstruction},
        {"rdpmc", NativeFault::PrivilegedInstruction},
        {"wbinvd", NativeFault::PrivilegedInstruction},
        {"invlpg [ebx]", NativeFault::PrivilegedInstruction},
        {"syscall", NativeFault::PrivilegedInstruction},
        {"sysenter", NativeFault::PrivilegedInstruction},
        {"sysexit", NativeFault::PrivilegedInstruction},
        {"iretd", NativeFault::PrivilegedInstruction},
        {"retf", NativeFault::PrivilegedInstruction},
        {"jmp 0x1B:0x1000", NativeFault::PrivilegedInstruction},
        {"call fword ptr [ebx]", NativeFault::PrivilegedInstruction},
        {"mov eax, fs:[0x18]", NativeFault::PrivilegedInstruction},  // no thread block here
        {"mov eax, gs:[0]", NativeFault::PrivilegedInstruction},
        {"vzeroupper", NativeFault::InvalidInstruction},  // the guest processor has no AVX
        {"vaddps xmm0, xmm1, xmm2", NativeFault::InvalidInstruction},
        {"andn eax, ebx, ecx", NativeFault::InvalidInstruction},
        {"pfadd mm0, mm1", NativeFault::InvalidInstruction},
        {"ud2", NativeFault::InvalidInstruction},
        {".byte 0xF0, 0x90", NativeFault::InvalidInstruction},  // LOCK NOP
        // Far call and far jump through a register: no such encoding (the
        // emulator's translator once aborted the whole player on them).
        {".byte 0xFF, 0xD8", NativeFault::InvalidInstruction},
        {".byte 0x66, 0xFF, 0xE9", NativeFault::InvalidInstruction},
    };
    const uint32_t setup = uint32_t(assembleX86("mov eax, 0x1234").size());
    for (const Case& c : cases) {
        std::vector<uint8_t> code =
            assembleX86(std::string("mov eax, 0x1234\n") + c.instruction + "\n mov eax, 0\n ret");
        for (const EngineKind& kind : engineKinds) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.instruction);
            ChunkRun run = runChunk(kind, code);
            EXPECT_EQ(run.outcome.fault, c.fault) << platform::describeNativeFault(run.outcome.fault);
            EXPECT_EQ(run.outcome.eip, run.code + setup);
            EXPECT_EQ(run.registers.eax, 0x1234u);
        }
    }
}

// What a program sees of segment registers and the interrupt flag, and which
// loads it may make: the selector a register already holds, in every way
// of loading it; any other value stops the run at the load.
TEST(NativeUserMode, SegmentRegistersHoldTheProcessSelectorsOnEveryEngine)
{
    struct Case {
        const char* source;        // leaves its answer in EAX (and the frame's first word)
        uint32_t eax;              // when it runs through
        const char* refused;       // else the load that stops it: everything before it ran
    };
    const Case cases[] = {
        {"mov eax, cs", 0x1B, nullptr},
        {"mov eax, ds", 0x23, nullptr},
        {"mov eax, es", 0x23, nullptr},
        {"mov eax, ss", 0x23, nullptr},
        {"mov eax, fs", 0x3B, nullptr},
        {"mov eax, gs\n or eax, 0x100", 0x100, nullptr},
        {"mov eax, -1\n mov ax, ds", 0xFFFF0023, nullptr},
        {"mov dword ptr [ebx], -1\n mov [ebx], fs\n mov eax, [ebx]", 0xFFFF003B, nullptr},
        {"push -1\n push cs\n pop eax\n pop ecx", 0x1B, nullptr},  // the whole slot
        {"push ds\n pop ds\n push es\n pop es\n push ss\n pop ss\n push fs\n pop fs\n push gs\n pop gs\n mov eax, esp",
         GuestMemory::stackTop - 16, nullptr},
        {"mov ax, ds\n mov ds, ax\n mov es, ax\n mov ss, ax\n mov ax, fs\n mov fs, ax\n xor eax, eax\n mov gs, ax\n"
         "mov eax, ds",
         0x23, nullptr},
        {"mov word ptr [ebx], 0x23\n mov es, word ptr [ebx]\n mov eax, 5", 5, nullptr},
        {"mov dword ptr [ebx], 0x1234\n mov word ptr [ebx+4], 0x3B\n lfs eax, [ebx]", 0x1234, nullptr},
        {"push 0x3202\n popfd\n pushfd\n pop eax", 0x202, nullptr},  // IF and IOPL are not the process's to change
        {"mov ax, 0x1B", 0, "mov ds, ax"},
        {"xor eax, eax", 0, "mov ds, ax"},
        {"mov ax, 0x23", 0, "mov fs, ax"},
        {"mov ax, 0x23", 0, "mov gs, ax"},
        {"mov ax, 0x3B", 0, "mov ss, ax"},
        {"push 0", 0, "pop ds"},
        {"push 0x3B", 0, "pop es"},
        {"mov word ptr [ebx], 0x1B", 0, "mov es, word ptr [ebx]"},
        {"mov word ptr [ebx+4], 0x23", 0, "lgs eax, [ebx]"},
    };
    for (const Case& c : cases) {
        std::string source = c.source;
        if (c.refused != nullptr)
            source += std::string("\n mov ecx, 7\n") + c.refused;
        std::vector<uint8_t> code = assembleX86(source + "\n mov [ebx], eax\n mov eax, 0x5A5A\n ret");
        uint32_t at = c.refused != nullptr ? uint32_t(assembleX86(std::string(c.source) + "\n mov ecx, 7").size()) : 0;
        for (const EngineKind& kind : engineKinds) {
            SCOPED_TRACE(std::string(kind.name) + ": " + source);
            ChunkRun run = runChunk(kind, code);
            if (c.refused == nullptr) {
                EXPECT_EQ(run.outcome.fault, NativeFault::None) << platform::describeNativeFault(run.outcome.fault);
                EXPECT_EQ(run.frameWord, c.eax);
                continue;
            }
            EXPECT_EQ(run.outcome.fault, NativeFault::PrivilegedInstruction)
                << platform::describeNativeFault(run.outcome.fault);
            EXPECT_EQ(run.outcome.eip, run.code + at);
            EXPECT_EQ(run.registers.ecx, 7u);
            EXPECT_EQ(run.registers.esp, GuestMemory::stackTop - 16 - (c.source[0] == 'p' ? 4 : 0));
        }
    }
}

}  // namespace
