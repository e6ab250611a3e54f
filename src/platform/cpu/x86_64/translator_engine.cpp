// The translating native engine of x86-64 hosts.
// Guest blocks are translated on first use and entered from the dispatch
// loop below; translated code leaves only to translate more, to report a
// fault, or when the chunk returns to the sentinel.
#include <cstring>
#include <new>

#include "platform/cpu/native_engine.h"

#if defined(__x86_64__)
#include "platform/cpu/x86_64/translator.h"
#endif

namespace platform {

#if defined(__x86_64__)

namespace {

using namespace translator;

constexpr uint32_t stackGuard = 64 * 1024;
constexpr int fnsaveRegisters = 28;

// The x87 status word the unit holds now. A guest's status word stays in
// the unit between calls (saving and restoring it costs more than a whole
// trivial chunk); host code in between (long double arithmetic, another
// engine) may have changed it, and then the guest's is loaded again.
uint16_t unitStatusWord()
{
    uint16_t status;
    asm volatile("fnstsw %0" : "=a"(status));
    return status;
}

struct ContextDeleter {
    void operator()(Context* c) const { ::operator delete(c, std::align_val_t(alignof(Context))); }
};

// Tag of an 80-bit value as FNSAVE stores it: 0 valid, 1 zero, 2 special.
uint32_t tagOf(const uint8_t* value)
{
    uint64_t significand;
    uint16_t exponent;
    std::memcpy(&significand, value, 8);
    std::memcpy(&exponent, value + 8, 2);
    exponent &= 0x7FFF;
    if (exponent == 0x7FFF || (exponent != 0 && (significand >> 63) == 0))
        return 2;
    if (exponent == 0)
        return significand == 0 ? 1 : 2;
    return 0;
}

class TranslatorEngine final : public NativeEngine {
public:
    explicit TranslatorEngine(GuestMemory& memory)
        : memory_(memory), context_(new (std::align_val_t(alignof(Context))) Context()),
          translator_(memory, *context_)
    {
    }

    bool open()
    {
        if (!memory_.valid() || !installFaultHandlers() || !translator_.open())
            return false;
        Context& c = *context_;
        c.flags = hostFlagsBase;
        c.guestFcw = 0x027F;
        c.guestMxcsr = 0x1F80;
        c.helperFunction = reinterpret_cast<uint64_t>(&vindaraTranslatorHelper);
        c.memory = reinterpret_cast<uint64_t>(&memory_);
        return true;
    }

    NativeOutcome call(uint32_t entry, uint32_t frame) override
    {
        NativeOutcome outcome;
        if (!useGuestBase(memory_.base())) {
            outcome.fault = NativeFault::Other;
            outcome.eip = entry;
            return outcome;
        }
        // The chunk is entered by a near call: the sentinel is its return address.
        uint32_t esp = GuestMemory::stackTop - 16;
        memory_.write32(esp, GuestMemory::sentinelAddress);
        Context& c = *context_;
        c.gpr[4] = esp;
        c.gpr[3] = frame;
        c.budget = instructionLimit_;
        ActiveRun run{&c, &translator_, memory_.base()};
        setActiveRun(&run);
        outcome = dispatch(entry);
        setActiveRun(nullptr);
        return outcome;
    }

    void setInstructionLimit(uint64_t count) override
    {
        instructionLimit_ = count;
        TranslatorOptions options;
        options.countInstructions = count != 0;
        translator_.setOptions(options);
    }

    void forgetCode(uint32_t start, uint32_t size) override { translator_.forget(start, size); }

    NativeRegisters registers() const override
    {
        const Context& c = *context_;
        NativeRegisters r{};
        for (int i = 0; i < 8; ++i)
            r.*nativeGeneralRegisters[i].value = c.gpr[i];
        r.eflags = (c.flags & hostFlagMask) | 0x2 | c.virtualFlags;
        return r;
    }

    void setRegisters(const NativeRegisters& r) override
    {
        Context& c = *context_;
        for (int i = 0; i < 8; ++i)
            c.gpr[i] = r.*nativeGeneralRegisters[i].value;
        c.flags = (r.eflags & hostFlagMask) | hostFlagsBase;
        c.virtualFlags = r.eflags & (virtualFlagMask | trapFlag);
    }

    NativeFpuState fpuState() const override
    {
        const Context& c = *context_;
        NativeFpuState s;
        s.mxcsr = c.guestMxcsr;
        std::memcpy(s.xmm, c.xmm, sizeof s.xmm);
        if (!c.fpuSaved) {
            s.control = c.guestFcw;
            s.status = c.guestFsw;
            s.emptyMask = 0xFF;
            return s;
        }
        const uint8_t* image = c.fpuImage;
        uint16_t tags;
        std::memcpy(&s.control, image, 2);
        std::memcpy(&s.status, image + 4, 2);
        std::memcpy(&tags, image + 8, 2);
        int top = (s.status >> 11) & 7;
        s.emptyMask = 0;
        for (int physical = 0; physical < 8; ++physical) {
            if (((tags >> (2 * physical)) & 3) == 3)
                s.emptyMask |= uint8_t(1 << physical);
            int stackIndex = (physical - top) & 7;
            std::memcpy(s.x87[physical], image + fnsaveRegisters + 10 * stackIndex, 10);
        }
        return s;
    }

    // Kept as an FNSAVE image: the next entry loads it whole.
    void setFpuState(const NativeFpuState& s) override
    {
        Context& c = *context_;
        uint8_t* image = c.fpuImage;
        std::memset(image, 0, sizeof c.fpuImage);
        int top = (s.status >> 11) & 7;
        uint16_t tags = 0;
        for (int physical = 0; physical < 8; ++physical) {
            int stackIndex = (physical - top) & 7;
            std::memcpy(image + fnsaveRegisters + 10 * stackIndex, s.x87[physical], 10);
            uint32_t tag = (s.emptyMask >> physical) & 1 ? 3 : tagOf(s.x87[physical]);
            tags |= uint16_t(tag << (2 * physical));
        }
        std::memcpy(image, &s.control, 2);
        std::memcpy(image + 4, &s.status, 2);
        std::memcpy(image + 8, &tags, 2);
        c.fpuSaved = 1;
        c.guestFcw = s.control;
        c.guestFsw = s.status;
        c.guestMxcsr = s.mxcsr & 0xFFFF;  // the upper half is reserved: loading it would fault
        std::memcpy(c.xmm, s.xmm, sizeof c.xmm);
    }

    const char* name() const override { return "translator"; }

    uint32_t notes() const { return translator_.notes(); }
    void clearNotes() { translator_.clearNotes(); }
    std::vector<std::pair<uint32_t, uint32_t>> ranges() const { return translator_.translatedRanges(); }

private:
    NativeOutcome dispatch(uint32_t eip)
    {
        Context& c = *context_;
        bool stepping = (c.virtualFlags & trapFlag) != 0;
        // A store hit translated code: it runs again alone, on the page the
        // watch no longer guards, and the next instruction is translated
        // from the bytes it left, as a processor would run them.
        bool rerunStore = false;
        uint64_t chainSite = 0, chainGeneration = 0;
        const uint8_t* host = nullptr;
        for (;;) {
            if (host == nullptr) {
                translator_.forgetWrittenCode();
                if (eip == GuestMemory::sentinelAddress)
                    return NativeOutcome{};
                if (memory_.committedFrom(eip) == 0)
                    return NativeOutcome{NativeFault::FetchUnmapped, eip, eip};
                if (stepping || rerunStore) {
                    host = translator_.singleStep(eip);
                } else {
                    host = translator_.blockFor(eip);
                    if (chainSite != 0 && chainGeneration == translator_.generation())
                        translator_.chain(chainSite, eip);
                }
                chainSite = 0;
            }
            ExitKind kind = enter(host);
            host = nullptr;
            switch (kind) {
            case ExitKind::Branch:
                eip = c.nextEip;
                chainSite = c.exitSite;
                chainGeneration = translator_.generation();
                break;
            case ExitKind::Lookup:
            case ExitKind::Resume: eip = c.nextEip; break;
            case ExitKind::Stale:
                eip = c.nextEip;
                translator_.forgetBlock(eip);
                break;
            case ExitKind::Returned: return NativeOutcome{};
            case ExitKind::Fault:
                if (c.faultKind != faultCodeWritten)
                    return faultOutcome();
                eip = c.faultEip;
                rerunStore = true;
                break;
            case ExitKind::Limit: return NativeOutcome{NativeFault::InstructionLimit, c.faultEip, 0};
            case ExitKind::Step:
                // The trap flag: one more instruction, then a debug trap after it.
                eip = c.nextEip;
                if (rerunStore) {
                    rerunStore = false;
                    if (stepping)
                        return NativeOutcome{NativeFault::Other, eip, 0};
                    break;
                }
                if (stepping)
                    return NativeOutcome{NativeFault::Other, eip, 0};
                stepping = true;
                break;
            }
        }
    }

    ExitKind enter(const uint8_t* host)
    {
        Context& c = *context_;
        if (!c.fpuSaved && unitStatusWord() != c.guestFsw)
            imageFromLightState();
        c.entryFsw = c.guestFsw;
        c.x87Touched = c.fpuUnusual = c.fpuSaved;
        c.sseTouched = 0;
        c.exitSite = 0;
        auto kind = ExitKind(translator_.stubs().enter(&c, host));
        if (c.fpuSaved) {
            // The exit saved the whole unit (FNSAVE also reset it). A state
            // with nothing in it is kept in the cheap form.
            uint16_t status, tags;
            std::memcpy(&c.guestFcw, c.fpuImage, 2);
            std::memcpy(&status, c.fpuImage + 4, 2);
            std::memcpy(&tags, c.fpuImage + 8, 2);
            c.guestFsw = status;
            if (tags == 0xFFFF && status == 0)
                c.fpuSaved = 0;
        }
        return kind;
    }

    // The x87 state with an empty stack, as an FNSAVE image.
    void imageFromLightState()
    {
        Context& c = *context_;
        std::memset(c.fpuImage, 0, sizeof c.fpuImage);
        uint16_t empty = 0xFFFF;
        std::memcpy(c.fpuImage, &c.guestFcw, 2);
        std::memcpy(c.fpuImage + 4, &c.guestFsw, 2);
        std::memcpy(c.fpuImage + 8, &empty, 2);
        c.fpuSaved = 1;
    }

    NativeOutcome faultOutcome() const
    {
        const Context& c = *context_;
        NativeOutcome outcome{NativeFault(c.faultKind), c.faultEip, c.accessAddress};
        if ((outcome.fault == NativeFault::WriteUnmapped || outcome.fault == NativeFault::ReadUnmapped) &&
            outcome.accessAddress < GuestMemory::stackBottom &&
            outcome.accessAddress >= GuestMemory::stackBottom - stackGuard)
            outcome.fault = NativeFault::StackOverflow;
        return outcome;
    }

    GuestMemory& memory_;
    std::unique_ptr<Context, ContextDeleter> context_;
    Translator translator_;
    uint64_t instructionLimit_ = 0;
};

}  // namespace

std::unique_ptr<NativeEngine> createTranslatorEngine(GuestMemory& memory)
{
    auto engine = std::make_unique<TranslatorEngine>(memory);
    if (!engine->open())
        return nullptr;
    return engine;
}

namespace translator {

uint32_t translationNotes(const NativeEngine& engine)
{
    auto* t = dynamic_cast<const TranslatorEngine*>(&engine);
    return t != nullptr ? t->notes() : 0;
}

void clearTranslationNotes(NativeEngine& engine)
{
    if (auto* t = dynamic_cast<TranslatorEngine*>(&engine))
        t->clearNotes();
}

std::vector<std::pair<uint32_t, uint32_t>> translatedRanges(const NativeEngine& engine)
{
    auto* t = dynamic_cast<const TranslatorEngine*>(&engine);
    return t != nullptr ? t->ranges() : std::vector<std::pair<uint32_t, uint32_t>>{};
}

}  // namespace translator

#else

std::unique_ptr<NativeEngine> createTranslatorEngine(GuestMemory&) { return nullptr; }

#endif

}  // namespace platform
