// One fuzz input run as a native chunk on both engines from the same state:
// shared by the libFuzzer target and the test that replays the stored
// corpus. The first 32 bytes set the registers, the rest is the code.
// Neither engine may crash; where the translator met nothing the emulator
// does differently (see translator::Note), both must end in the same state.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/cpu/native_engine.h"
#include "platform/cpu/x86_64/translator.h"

namespace fuzzing {

constexpr uint64_t nativeInstructionBudget = 50000;
constexpr uint32_t nativeCodeBytes = 4096;
constexpr uint32_t nativeFrameBytes = 4096;
constexpr uint32_t nativeStackBytes = 4096;  // the top of the stack gets known contents

// Notes that make a run's end state the emulator's business alone. Random
// code, unlike compiled code, tests undefined flags after a branch, so
// NoteUndefinedFlagsLeft is one of them here.
constexpr uint32_t incomparableNotes =
    platform::translator::incomparableNotes | platform::translator::NoteUndefinedFlagsLeft;

// Bytes the translator refused as no instruction and the emulator may run anyway.
constexpr uint32_t refusedNotes = platform::translator::NoteUndecodable;

struct NativeSide {
    platform::GuestMemory memory;
    std::unique_ptr<platform::NativeEngine> engine;
    platform::GuestAddr code = 0, frame = 0;
    std::vector<uint8_t> heapBefore, stackBefore;  // the guest space as the run started
};

// Both guest spaces start every input from the same contents: whatever a
// chunk wrote anywhere (it may write where the other engine did not, when
// their runs cannot be compared) is put back first.
struct NativePair {
    NativeSide reference, translated;
    std::vector<uint8_t> heap;  // [heapStart, heapEnd) as allocated

    NativePair()
    {
        for (NativeSide* side : {&reference, &translated}) {
            side->code = side->memory.allocateZeroed(nativeCodeBytes);
            side->frame = side->memory.allocateZeroed(nativeFrameBytes);
        }
        newReference();
        translated.engine = platform::createTranslatorEngine(translated.memory);
        if (translated.engine)
            translated.engine->setInstructionLimit(nativeInstructionBudget);
        uint32_t heapBytes = translated.memory.heapEnd() - platform::GuestMemory::heapStart;
        const uint8_t* start = translated.memory.hostPointer(platform::GuestMemory::heapStart, heapBytes);
        if (start != nullptr)
            heap.assign(start, start + heapBytes);
    }
    // A fresh emulator, after a run whose end the two engines do not share.
    void newReference()
    {
        reference.engine.reset();
        reference.engine = platform::createUnicornEngine(reference.memory);
        if (reference.engine)
            reference.engine->setInstructionLimit(nativeInstructionBudget);
    }
    bool valid() const
    {
        return reference.engine && translated.engine && reference.code == translated.code &&
               reference.frame == translated.frame && !heap.empty() &&
               reference.memory.heapEnd() == translated.memory.heapEnd();
    }
};

struct NativeEnd {
    platform::NativeOutcome outcome;
    platform::NativeRegisters registers;
    platform::NativeFpuState fpu;
};

inline uint32_t wordAt(const uint8_t* data, size_t i)
{
    uint32_t w;
    std::memcpy(&w, data + 4 * i, 4);
    return w;
}

constexpr uint32_t wholeStackBytes = platform::GuestMemory::stackTop - platform::GuestMemory::stackBottom;

inline uint8_t* wholeStack(NativeSide& side)
{
    return side.memory.hostPointer(platform::GuestMemory::stackBottom, wholeStackBytes);
}

inline uint8_t* wholeHeap(const NativePair& pair, NativeSide& side)
{
    return side.memory.hostPointer(platform::GuestMemory::heapStart, uint32_t(pair.heap.size()));
}

inline void runSide(const NativePair& pair, NativeSide& side, const uint8_t* data, size_t size, NativeEnd& end)
{
    using platform::GuestMemory;
    std::memcpy(wholeHeap(pair, side), pair.heap.data(), pair.heap.size());
    std::memset(wholeStack(side), 0, wholeStackBytes);
    uint32_t codeSize = uint32_t(size - 32 < nativeCodeBytes ? size - 32 : nativeCodeBytes);
    uint8_t* code = side.memory.hostPointer(side.code, nativeCodeBytes);
    std::memset(code, 0xC3, nativeCodeBytes);  // a run off the end of the input returns
    std::memcpy(code, data + 32, codeSize);
    // Earlier inputs may have run code anywhere (in the frame, on the stack).
    side.engine->forgetCode(GuestMemory::heapStart, uint32_t(pair.heap.size()));
    side.engine->forgetCode(GuestMemory::stackBottom, wholeStackBytes);
    // A frame and a stack of known contents; some registers point into the frame.
    uint8_t* frame = side.memory.hostPointer(side.frame, nativeFrameBytes);
    uint8_t* stack = side.memory.hostPointer(GuestMemory::stackTop - nativeStackBytes, nativeStackBytes);
    for (uint32_t i = 0; i < nativeFrameBytes; ++i)
        frame[i] = stack[i] = uint8_t(i * 37 + data[i % 32]);
    uint32_t control = wordAt(data, 7);
    auto pointerOrValue = [&](uint32_t w, int bit) { return (control >> bit) & 1 ? side.frame + (w & 0xFFC) : w; };
    platform::NativeRegisters r{pointerOrValue(wordAt(data, 0), 0), wordAt(data, 1), wordAt(data, 2), 0, 0,
                                pointerOrValue(wordAt(data, 3), 1), pointerOrValue(wordAt(data, 4), 2),
                                pointerOrValue(wordAt(data, 5), 3), (wordAt(data, 6) & 0x0CD5) | 0x2};
    side.engine->setRegisters(r);
    side.engine->setFpuState(platform::NativeFpuState{});
    side.heapBefore.assign(wholeHeap(pair, side), wholeHeap(pair, side) + pair.heap.size());
    side.stackBefore.assign(wholeStack(side), wholeStack(side) + wholeStackBytes);
    end.outcome = side.engine->call(side.code, side.frame);
    end.registers = side.engine->registers();
    end.fpu = side.engine->fpuState();
}

inline bool comparable(const NativeEnd& r, const NativeEnd& t, uint32_t notes)
{
    using platform::NativeFault;
    if (r.outcome.fault == NativeFault::InstructionLimit || t.outcome.fault == NativeFault::InstructionLimit)
        return false;  // loops stop at different counts
    if (notes & incomparableNotes)
        return false;
    if (t.fpu.status & 0x0040)
        return false;  // an x87 stack fault: the emulator does not detect them
    // A fetch fault past the first byte of an instruction: the emulator,
    // which translates ahead, reports it at the start of the block without
    // running the instructions before it.
    for (const NativeEnd* e : {&r, &t})
        if (e->outcome.fault == NativeFault::FetchUnmapped && e->outcome.accessAddress != e->outcome.eip)
            return false;
    return true;
}

// Empty when the engines agree or the run cannot be compared; else what
// differs among outcome and registers (memory is compared by the caller).
inline std::string compareNativeEnds(const NativeEnd& r, const NativeEnd& t, uint32_t notes)
{
    using platform::NativeFault;
    if (!comparable(r, t, notes))
        return "";
    if (r.outcome.fault != t.outcome.fault)
        return std::string("fault: ") + platform::describeNativeFault(r.outcome.fault) + " vs " +
               platform::describeNativeFault(t.outcome.fault);
    if (r.outcome.fault != NativeFault::None) {
        if (r.outcome.eip != t.outcome.eip)
            return "fault address";
        bool memoryFault = r.outcome.fault == NativeFault::ReadUnmapped || r.outcome.fault == NativeFault::WriteUnmapped ||
                           r.outcome.fault == NativeFault::StackOverflow;
        if (memoryFault && r.outcome.accessAddress != t.outcome.accessAddress)
            return "access address";
    }
    for (const platform::NativeRegisterField& reg : platform::nativeGeneralRegisters)
        if (r.registers.*reg.value != t.registers.*reg.value)
            return std::string("register ") + reg.name;
    if ((r.registers.eflags ^ t.registers.eflags) & platform::comparedEflags)
        return "flags";
    if (r.fpu.control != t.fpu.control || ((r.fpu.status ^ t.fpu.status) & platform::comparedX87StackTop))
        return "x87 control or stack top";
    for (int i = 0; i < 8; ++i)
        if (!((t.fpu.emptyMask >> i) & 1) && std::memcmp(r.fpu.x87[i], t.fpu.x87[i], 10) != 0)
            return "x87 register " + std::to_string(i);
    if ((r.fpu.mxcsr ^ t.fpu.mxcsr) & platform::comparedMxcsr)
        return "mxcsr";
    if (std::memcmp(r.fpu.xmm, t.fpu.xmm, sizeof r.fpu.xmm) != 0)
        return "xmm";
    return "";
}

// Encodings the emulator cannot translate at all (it aborts the process):
// FF /3 and FF /5 with a register operand (far transfers need memory) and
// some LOCK prefixes on register operands. Runs that reach such bytes (in
// the input, or in data they jump into) are left to the translator.
inline bool crashesEmulator(const uint8_t* code, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (code[i] == 0xF0)
            return true;
        if (i + 1 < size && code[i] == 0xFF && (code[i + 1] & 0xC0) == 0xC0 &&
            (((code[i + 1] >> 3) & 7) == 3 || ((code[i + 1] >> 3) & 7) == 5))
            return true;
    }
    return false;
}

// Runs one input on both engines; returns what differs (empty if nothing).
inline std::string runNativeInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<NativePair> pair;
    if (size < 33 || size > 32 + nativeCodeBytes)
        return "";
    if (!pair)
        pair = std::make_unique<NativePair>();
    if (!pair->valid())
        return "";
    NativeEnd reference, translated;
    platform::translator::clearTranslationNotes(*pair->translated.engine);
    runSide(*pair, pair->translated, data, size, translated);
    uint32_t notes = platform::translator::translationNotes(*pair->translated.engine);
    // Bytes the emulator takes for something else: nothing to compare.
    if (notes & refusedNotes)
        return "";
    // The emulator decodes a little past each block's end.
    for (auto [start, end] : platform::translator::translatedRanges(*pair->translated.engine)) {
        uint32_t available = pair->translated.memory.committedFrom(start);
        uint32_t length = std::min<uint32_t>(available, end - start + 16);
        if (crashesEmulator(pair->translated.memory.hostPointer(start, length), length))
            return "";
    }
    runSide(*pair, pair->reference, data, size, reference);
    std::string difference = compareNativeEnds(reference, translated, notes);
    if (!difference.empty() || !comparable(reference, translated, notes))
        pair->newReference();
    if (!difference.empty() || !comparable(reference, translated, notes))
        return difference;
    if (std::memcmp(wholeHeap(*pair, pair->reference), wholeHeap(*pair, pair->translated), pair->heap.size()) != 0)
        return "heap memory";
    if (std::memcmp(wholeStack(pair->reference), wholeStack(pair->translated), wholeStackBytes) != 0)
        return "stack memory";
    return "";
}

}  // namespace fuzzing
