// The two engines side by side, each on a guest space of its own laid out
// the same way, and the comparison of what they leave behind.
#include "native_differential.h"

#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/test_support.h"

namespace nativetest {

using platform::GuestMemory;
using platform::NativeFault;

namespace {

// A program on PATH, as the shell would find it (the process runner takes paths).
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The walk goes entry by entry: in "/usr/bin:/bin" the colon is at 8, so the first candidate
    // lies in "/usr/bin" and the next search starts at 9, where no further colon is found and the
    // rest is the last entry.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        std::string candidate = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // No entry holds an executable of that name; the bare name goes back and no error is raised
    // here.
    return name;
}

}  // namespace

// Assembles 32-bit Intel syntax with the system's assembler and keeps just the raw bytes of .text.
// Nothing is linked, so the source has to stick to what the assembler can resolve itself, such as
// jumps to its own labels and differences between labels. A failed tool is recorded as a test
// failure, but the function still goes on to read the output.
std::vector<uint8_t> assembleX86(const std::string& source)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "chunk.s", ".intel_syntax noprefix\n.text\n" + source + "\n");
    testsupport::RunResult as = testsupport::runProcess(
        {onPath("as"), "--32", "-o", (dir / "chunk.o").string(), (dir / "chunk.s").string()});
    EXPECT_EQ(as.exitCode, 0) << source << "\n" << as.err;
    testsupport::RunResult copy = testsupport::runProcess(
        {onPath("objcopy"), "-O", "binary", "-j", ".text", (dir / "chunk.o").string(), (dir / "chunk.bin").string()});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    std::string bytes = testsupport::readFile(dir / "chunk.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

StartState randomStart(std::mt19937_64& rng)
{
    StartState s;
    auto word = [&] { return uint32_t(rng()); };
    // The mask 0x0CD5 leaves CF, PF, AF, ZF, SF, DF and OF random and keeps the trap and system
    // flags clear; bit 1 always reads as set on a processor. A draw of all ones thus gives 0x0CD7.
    // The draws happen from left to right, so a seed always gives the same registers.
    s.registers = {word(), word(), word(), 0, 0, word(), word(), word(), (word() & 0x0CD5) | 0x2};
    for (uint8_t& b : s.frame)
        b = uint8_t(rng());
    for (uint8_t& b : s.stack)
        b = uint8_t(rng());
    // Only the XMM registers are randomized; the rest of the FPU state keeps the defaults of
    // StartState. Any bit pattern can turn up, NaNs and denormals included.
    for (auto& x : s.fpu.xmm)
        for (uint8_t& b : x)
            b = uint8_t(rng());
    return s;
}

EnginePair::EnginePair()
{
    // Each early return leaves both engine pointers unset, so a pair has to be checked with
    // valid() before it runs anything.
    if (!referenceMemory_.valid() || !translatorMemory_.valid())
        return;
    // The same allocations in the same order give the same addresses.
    code_ = referenceMemory_.allocateZeroed(codeBytes);
    frame_ = referenceMemory_.allocateZeroed(frameBytes);
    // Equal addresses let the same code bytes, with any absolute addresses in them, run on both
    // sides, and let registers that hold pointers be compared directly.
    if (translatorMemory_.allocateZeroed(codeBytes) != code_ || translatorMemory_.allocateZeroed(frameBytes) != frame_)
        return;
    reference_ = platform::createUnicornEngine(referenceMemory_);
    translator_ = platform::createTranslatorEngine(translatorMemory_);
}

// Puts one engine's guest space into the start state, calls the code and copies out what it
// leaves. Code, frame, stack, registers and FPU state are all set anew, since the guest memory and
// the translator outlive a run.
EndState EnginePair::run(bool onTranslator, const std::vector<uint8_t>& code, const StartState& start,
                         uint64_t instructionLimit)
{
    GuestMemory& memory = onTranslator ? translatorMemory_ : referenceMemory_;
    if (!onTranslator) {
        // A fresh emulator for each run: asking it to forget replaced code,
        // hundreds of thousands of times, eventually crashes it.
        reference_.reset();
        // The old engine is destroyed first, so two emulators never share the reference memory.
        reference_ = platform::createUnicornEngine(referenceMemory_);
    }
    platform::NativeEngine& engine = onTranslator ? *translator_ : *reference_;
    uint8_t* codeHost = memory.hostPointer(code_, codeBytes);
    // Clearing the whole area removes the tail of a longer earlier program, which a stray jump
    // could otherwise run on one side or both. Code longer than codeBytes is cut off.
    std::memset(codeHost, 0, codeBytes);
    std::memcpy(codeHost, code.data(), std::min<size_t>(code.size(), codeBytes));
    // The translator is kept between runs and every program sits at the same address, so
    // translations of the previous one must be dropped before the call.
    if (onTranslator)
        engine.forgetCode(code_, codeBytes);
    std::memcpy(memory.hostPointer(frame_, frameBytes), start.frame.data(), frameBytes);
    // Just the top stackBytes of the guest stack are filled and later compared; anything deeper is
    // neither reset nor checked.
    uint8_t* stackHost = memory.hostPointer(GuestMemory::stackTop - stackBytes, stackBytes);
    std::memcpy(stackHost, start.stack.data(), stackBytes);
    engine.setRegisters(start.registers);
    engine.setFpuState(start.fpu);
    engine.setInstructionLimit(instructionLimit);

    EndState end;
    end.outcome = engine.call(code_, frame_);
    end.registers = engine.registers();
    end.fpu = engine.fpuState();
    end.frame.assign(memory.hostPointer(frame_, frameBytes), memory.hostPointer(frame_, frameBytes) + frameBytes);
    end.stack.assign(stackHost, stackHost + stackBytes);
    return end;
}

// Runs the code on the emulator and then on the translator from the same start, and returns the
// differences as text, empty when they agree. The end states are moved to the caller only after
// they have been described; either pointer may be null.
std::string EnginePair::compare(const std::vector<uint8_t>& code, const StartState& start, const CompareMask& mask,
                                EndState* reference, EndState* translated)
{
    EndState r = run(false, code, start);
    EndState t = run(true, code, start);
    std::string differences = describeDifferences(r, t, mask);
    if (reference != nullptr)
        *reference = std::move(r);
    if (translated != nullptr)
        *translated = std::move(t);
    return differences;
}

namespace {

std::string hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

// Bytes from the highest to the lowest, as a register value reads.
std::string hexBytes(const uint8_t* v, int count)
{
    // Guest values are little-endian, so the bytes 34 12 come out as "1234".
    std::string out;
    char text[4];
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(text, sizeof text, "%02X", v[i]);
        out += text;
    }
    return out;
}

void compareBytes(std::ostringstream& out, const char* what, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) {
            // One mismatch per area is enough: a single stray store could otherwise fill the
            // report with thousands of lines.
            out << what << " byte " << i << ": " << hex(a[i]) << " vs " << hex(b[i]) << "\n";
            return;
        }
}

// Tells for which faults the access address is compared; for the others a difference in it is
// ignored.
bool hasAccessAddress(NativeFault f)
{
    return f == NativeFault::ReadUnmapped || f == NativeFault::WriteUnmapped || f == NativeFault::FetchUnmapped ||
           f == NativeFault::StackOverflow;
}

}  // namespace

// Lists what differs, the first state before "vs" and the second after it; an empty string means
// the two agree under the mask. The mask exempts what the program leaves undefined, such as some
// flags.
std::string describeDifferences(const EndState& r, const EndState& t, const CompareMask& mask)
{
    std::ostringstream out;
    // EIP counts only when the reference faulted, so after a normal return the two may hold
    // different values there.
    if (r.outcome.fault != t.outcome.fault || (r.outcome.fault != NativeFault::None && r.outcome.eip != t.outcome.eip) ||
        (hasAccessAddress(r.outcome.fault) && r.outcome.accessAddress != t.outcome.accessAddress))
        out << "outcome: " << platform::describeNativeFault(r.outcome.fault) << " at " << hex(r.outcome.eip) << " ("
            << hex(r.outcome.accessAddress) << ") vs " << platform::describeNativeFault(t.outcome.fault) << " at "
            << hex(t.outcome.eip) << " (" << hex(t.outcome.accessAddress) << ")\n";
    bool fault = r.outcome.fault != NativeFault::None;
    // After a fault the general registers and flags are compared only if the mask asks for it. The
    // FPU state and memory below are compared either way.
    if (!fault || mask.registersOnFault) {
        for (const platform::NativeRegisterField& reg : platform::nativeGeneralRegisters)
            if (r.registers.*reg.value != t.registers.*reg.value)
                out << reg.name << ": " << hex(r.registers.*reg.value) << " vs " << hex(t.registers.*reg.value) << "\n";
        // XOR leaves the bits that differ: 0x246 against 0x247 gives 1, reported only if the mask
        // includes CF.
        if ((r.registers.eflags ^ t.registers.eflags) & mask.eflags)
            out << "eflags: " << hex(r.registers.eflags) << " vs " << hex(t.registers.eflags) << " (compared "
                << hex(mask.eflags) << ")\n";
    }
    if (r.fpu.control != t.fpu.control)
        out << "fpu control: " << hex(r.fpu.control) << " vs " << hex(t.fpu.control) << "\n";
    if ((r.fpu.status ^ t.fpu.status) & mask.fpuStatus)
        out << "fpu status: " << hex(r.fpu.status) << " vs " << hex(t.fpu.status) << " (compared "
            << hex(mask.fpuStatus) << ")\n";
    // Bits 11 to 13 of the status word hold TOP, the physical register that is st(0). With TOP at
    // 7, st(1) is physical register (7 + 1) & 7 = 0. The translator's TOP serves for both sides.
    int top = (t.fpu.status >> 11) & 7;
    bool registersDiffer = false;
    for (int i = 0; i < 8; ++i) {
        int physical = (top + i) & 7;
        // A depth of 2 compares st(0) and st(1) and nothing else; a negative depth means it isn't
        // known, and then the registers the translator doesn't mark as empty are compared.
        bool wanted = mask.x87Depth >= 0 ? i < mask.x87Depth : !((t.fpu.emptyMask >> physical) & 1);
        if (wanted && std::memcmp(r.fpu.x87[physical], t.fpu.x87[physical], 10) != 0) {
            out << "st(" << i << "): " << hexBytes(r.fpu.x87[physical], 10) << " vs "
                << hexBytes(t.fpu.x87[physical], 10) << "\n";
            registersDiffer = true;
        }
    }
    // The full status words and empty masks are shown as context for a register mismatch,
    // including bits the mask leaves out.
    if (registersDiffer)
        out << "  (status " << hex(r.fpu.status) << " vs " << hex(t.fpu.status) << ", empty registers "
            << hex(r.fpu.emptyMask) << " vs " << hex(t.fpu.emptyMask) << ")\n";
    if ((r.fpu.mxcsr ^ t.fpu.mxcsr) & mask.mxcsr)
        out << "mxcsr: " << hex(r.fpu.mxcsr) << " vs " << hex(t.fpu.mxcsr) << "\n";
    // XMM registers have no mask and are compared bit by bit, so -0 against +0 or two NaNs with
    // different payloads count as differences.
    for (int i = 0; i < 8; ++i)
        if (std::memcmp(r.fpu.xmm[i], t.fpu.xmm[i], 16) != 0)
            out << "xmm" << i << ": " << hexBytes(r.fpu.xmm[i], 16) << " vs " << hexBytes(t.fpu.xmm[i], 16) << "\n";
    compareBytes(out, "frame", r.frame, t.frame);
    compareBytes(out, "stack", r.stack, t.stack);
    return out.str();
}

std::string disassemble(const std::vector<uint8_t>& code, uint32_t base)
{
    std::string out;
    size_t offset = 0;
    while (offset < code.size()) {
        ZydisDisassembledInstruction insn;
        // Passing the guest address makes relative jumps print their absolute targets, which can
        // be matched with the addresses in the left column.
        if (!ZYAN_SUCCESS(ZydisDisassembleIntel(ZYDIS_MACHINE_MODE_LEGACY_32, base + offset, code.data() + offset,
                                                code.size() - offset, &insn))) {
            out += "  (bad byte " + hex(code[offset]) + ")\n";
            // Moving on by one byte keeps the loop going past data or a broken encoding, and the
            // decoder tries again from the next byte.
            ++offset;
            continue;
        }
        char line[160];
        std::snprintf(line, sizeof line, "  %08zX  %s\n", size_t(base + offset), insn.text);
        out += line;
        offset += insn.info.length;
    }
    return out;
}

}  // namespace nativetest
