// VINDARA_NATIVE_ENGINE=compare: every chunk runs on the translator and
// then, from the same registers and memory, on the emulator; any difference
// the emulator's known limits do not explain is written to standard error
// and ends the program. Slow (the guest space is copied around each call):
// a way to check the translator against whole programs, not a way to play.
#include "platform/cpu/native_engine.h"

#if defined(__x86_64__)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu/x86_64/translator.h"

namespace platform {

namespace {

struct Snapshot {
    std::vector<GuestMemory::Region> regions;
    std::vector<std::vector<uint8_t>> bytes;
};

// Into buffers kept from call to call: the committed memory is megabytes,
// and a fresh copy for every native call cost more than the call itself.
void take(const GuestMemory& memory, Snapshot& s)
{
    s.regions = memory.committedRegions();
    s.bytes.resize(s.regions.size());
    for (size_t i = 0; i < s.regions.size(); ++i) {
        const GuestMemory::Region& r = s.regions[i];
        const uint8_t* p = memory.hostPointer(r.start, r.size);
        s.bytes[i].assign(p, p + (p != nullptr ? r.size : 0));
    }
}

// Page by page, and only where something differs: a write to a page of
// translated code makes the engines forget what they translated from it.
void restore(GuestMemory& memory, const Snapshot& s)
{
    const uint32_t unit = GuestMemory::watchUnit();
    for (size_t i = 0; i < s.regions.size(); ++i) {
        uint8_t* p = memory.hostPointer(s.regions[i].start, s.regions[i].size);
        if (p == nullptr)
            continue;
        for (uint32_t offset = 0; offset < s.regions[i].size; offset += unit) {
            uint32_t n = std::min(unit, s.regions[i].size - offset);
            if (std::memcmp(p + offset, s.bytes[i].data() + offset, n) != 0)
                std::memcpy(p + offset, s.bytes[i].data() + offset, n);
        }
    }
}

class CheckingEngine final : public NativeEngine {
public:
    CheckingEngine(GuestMemory& memory, std::unique_ptr<NativeEngine> translated, std::unique_ptr<NativeEngine> reference)
        : memory_(memory), translated_(std::move(translated)), reference_(std::move(reference))
    {
    }

    NativeOutcome call(uint32_t entry, uint32_t frame) override
    {
        Snapshot& before = before_;
        take(memory_, before);
        reference_->setRegisters(translated_->registers());
        reference_->setFpuState(translated_->fpuState());
        // Notes come from translating: every block this call runs is
        // translated afresh so that its notes are there.
        translated_->forgetCode(0, UINT32_MAX);
        translator::clearTranslationNotes(*translated_);
        NativeOutcome t = translated_->call(entry, frame);
        uint32_t notes = translator::translationNotes(*translated_);
        Snapshot& afterTranslated = afterTranslated_;
        take(memory_, afterTranslated);
        restore(memory_, before);
        NativeOutcome r = reference_->call(entry, frame);
        bool flagsComparable = (notes & translator::NoteUndefinedFlagsLeft) == 0;
        std::string difference = (notes & translator::incomparableNotes) == 0 ? compare(t, r, afterTranslated, flagsComparable) : "";
        restore(memory_, afterTranslated);  // the translator's state goes on
        if (difference.empty())
            return t;
        std::fprintf(stderr, "native engines differ on the chunk at 0x%08X: %s\n", entry, difference.c_str());
        return NativeOutcome{NativeFault::Other, entry, 0};
    }

    void setInstructionLimit(uint64_t count) override
    {
        translated_->setInstructionLimit(count);
        reference_->setInstructionLimit(count);
    }
    void forgetCode(uint32_t start, uint32_t size) override
    {
        translated_->forgetCode(start, size);
        reference_->forgetCode(start, size);
    }
    NativeRegisters registers() const override { return translated_->registers(); }
    void setRegisters(const NativeRegisters& regs) override { translated_->setRegisters(regs); }
    NativeFpuState fpuState() const override { return translated_->fpuState(); }
    void setFpuState(const NativeFpuState& state) override { translated_->setFpuState(state); }
    const char* name() const override { return "compare"; }

private:
    std::string compare(const NativeOutcome& t, const NativeOutcome& r, const Snapshot& afterTranslated,
                        bool flagsComparable)
    {
        if (t.fault == NativeFault::InstructionLimit || r.fault == NativeFault::InstructionLimit)
            return "";
        if (t.fault != r.fault)
            return std::string(describeNativeFault(t.fault)) + " vs " + describeNativeFault(r.fault);
        // Without an instruction limit the emulator names the start of the
        // block for memory faults; the address they touched must agree.
        if ((t.fault == NativeFault::ReadUnmapped || t.fault == NativeFault::WriteUnmapped ||
             t.fault == NativeFault::StackOverflow || t.fault == NativeFault::FetchUnmapped) &&
            t.accessAddress != r.accessAddress)
            return "the faulting access";
        NativeRegisters a = translated_->registers(), b = reference_->registers();
        for (const NativeRegisterField& reg : nativeGeneralRegisters)
            if (a.*reg.value != b.*reg.value)
                return std::string(reg.name) + " " + std::to_string(a.*reg.value) + " vs " +
                       std::to_string(b.*reg.value);
        if (flagsComparable && ((a.eflags ^ b.eflags) & comparedEflags))
            return "flags " + std::to_string(a.eflags) + " vs " + std::to_string(b.eflags);
        NativeFpuState f = translated_->fpuState(), g = reference_->fpuState();
        if (f.control != g.control || ((f.status ^ g.status) & comparedX87StackTop))
            return "x87 control word or stack top";
        if ((f.status & 0x40) == 0)  // after an x87 stack fault the emulator's registers are its own
            for (int i = 0; i < 8; ++i)
                if (!((f.emptyMask >> i) & 1) && std::memcmp(f.x87[i], g.x87[i], 10) != 0)
                    return "x87 register R" + std::to_string(i);
        if (((f.mxcsr ^ g.mxcsr) & comparedMxcsr) || std::memcmp(f.xmm, g.xmm, sizeof f.xmm) != 0)
            return "SSE state";
        std::vector<GuestMemory::Region> regions = memory_.committedRegions();
        for (size_t i = 0; i < regions.size() && i < afterTranslated.regions.size(); ++i) {
            const uint8_t* p = memory_.hostPointer(regions[i].start, regions[i].size);
            const std::vector<uint8_t>& seen = afterTranslated.bytes[i];
            bool same = regions[i].start == afterTranslated.regions[i].start &&
                        (p == nullptr ? seen.empty()
                                      : regions[i].size == seen.size() && std::memcmp(p, seen.data(), seen.size()) == 0);
            if (!same)
                return "memory of the region at " + std::to_string(regions[i].start);
        }
        return "";
    }

    GuestMemory& memory_;
    Snapshot before_, afterTranslated_;  // reused by every call
    std::unique_ptr<NativeEngine> translated_;
    std::unique_ptr<NativeEngine> reference_;
};

}  // namespace

std::unique_ptr<NativeEngine> createCheckingEngine(GuestMemory& memory)
{
    auto translated = createTranslatorEngine(memory);
    auto reference = createUnicornEngine(memory);
    if (!translated || !reference)
        return nullptr;
    return std::make_unique<CheckingEngine>(memory, std::move(translated), std::move(reference));
}

}  // namespace platform

#else

namespace platform {
std::unique_ptr<NativeEngine> createCheckingEngine(GuestMemory&) { return nullptr; }
}  // namespace platform

#endif
