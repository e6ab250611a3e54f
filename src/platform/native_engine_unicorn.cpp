/*
 * Runs 32-bit x86 guest code on the Unicorn CPU emulator and turns the way a run stops into a
 * NativeOutcome. The engine is created and opened by the factory at the end, which wires guest
 * memory and three hooks into the emulator and saves a fresh CPU state. A call plants a sentinel
 * return address on the guest stack and runs until it is reached. If something goes wrong first,
 * the hooks leave the cause in shared fields, which the call reads after the emulator has stopped.
 * Registers and FPU state are copied in and out between runs.
 */
#include <unicorn/unicorn.h>

#include <cstring>

#include "platform/native_engine.h"

namespace platform {

// The switch has no default label, so a compiler can warn when a new enumerator lacks a text. The
// return after it catches values outside the enumeration. The results are string literals, so
// callers need not free or copy them.
const char* describeNativeFault(NativeFault fault)
{
    switch (fault) {
    case NativeFault::None: return "no fault";
    case NativeFault::ReadUnmapped: return "read from unmapped memory";
    case NativeFault::WriteUnmapped: return "write to unmapped memory";
    case NativeFault::FetchUnmapped: return "jump to unmapped memory";
    case NativeFault::InvalidInstruction: return "invalid instruction";
    case NativeFault::DivideError: return "divide error";
    case NativeFault::PrivilegedInstruction: return "privileged instruction";
    case NativeFault::StackOverflow: return "native stack overflow";
    case NativeFault::InstructionLimit: return "instruction limit reached";
    case NativeFault::Other: return "processor exception";
    }
    return "processor exception";
}

namespace {

// Both control values are loaded in open() before the CPU state is saved, so they are part of what
// forgetException() restores.
constexpr uint32_t initialFpuControl = 0x027F;
constexpr uint32_t initialMxcsr = 0x1F80;
// How far below the stack a bad read or write still counts as a stack overflow.
constexpr uint32_t stackGuard = 64 * 1024;

class UnicornEngine final : public NativeEngine {
public:
    explicit UnicornEngine(GuestMemory& memory) : memory_(memory) {}

    ~UnicornEngine() override
    {
        // The context is released while its engine is still open. Both pointers may be null here,
        // because open() can fail at its first step or before the context exists.
        if (clean_ != nullptr)
            uc_context_free(clean_);
        if (uc_ != nullptr)
            uc_close(uc_);
    }

    // Must succeed before any other method is used, since they all rely on uc_. On failure the
    // object can simply be destroyed: the destructor releases whatever was created.
    bool open()
    {
        if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) {
            // Keeps the destructor from closing a handle that was never opened.
            uc_ = nullptr;
            return false;
        }
        uc_hook hook;
        // A begin address above the end address (1, 0) tells Unicorn to apply the hook everywhere.
        // The hook handle is reused because no hook is removed individually.
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                    reinterpret_cast<void*>(&UnicornEngine::onBadAccess), this, 1, 0);
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&UnicornEngine::onInterrupt), this, 1, 0);
        uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&UnicornEngine::onInvalid), this,
                    1, 0);
        // The emulator maps the host's own bytes, so guest writes and host writes meet in the same
        // memory and nothing has to be copied around a call. The listener has no return value, so
        // a failed mapping is kept in mapFailed_ for open() to check.
        memory_.setCommitListener([this](const GuestMemory::Region& r, uint8_t* host) {
            if (uc_mem_map_ptr(uc_, r.start, r.size, UC_PROT_ALL, host) != UC_ERR_OK)
                mapFailed_ = true;
        });
        uint32_t fpcw = initialFpuControl, mxcsr = initialMxcsr;
        uc_reg_write(uc_, UC_X86_REG_FPCW, &fpcw);
        uc_reg_write(uc_, UC_X86_REG_MXCSR, &mxcsr);
        // Saved after the two control registers are set and before any guest code runs; a restore
        // must bring back exactly this state.
        if (uc_context_alloc(uc_, &clean_) != UC_ERR_OK || uc_context_save(uc_, clean_) != UC_ERR_OK)
            return false;
        return !mapFailed_;
    }

    // Runs the guest code at entry, with frame in EBX, until it returns. A default NativeOutcome
    // means a normal return; otherwise it carries the fault, EIP and, for memory faults, the
    // address accessed.
    NativeOutcome call(uint32_t entry, uint32_t frame) override
    {
        // The chunk is entered by a near call: the sentinel is its return address.
        uint32_t esp = GuestMemory::stackTop - 16;
        memory_.write32(esp, GuestMemory::sentinelAddress);
        uc_reg_write(uc_, UC_X86_REG_ESP, &esp);
        uc_reg_write(uc_, UC_X86_REG_EBX, &frame);
        // Cleared before each run, so that the checks below can't mistake an earlier run's fault
        // for a new one.
        fault_ = NativeFault::None;
        accessAddress_ = 0;

        interrupted_ = false;
        // The zero is the timeout, meaning no time limit. An instructionLimit_ of zero likewise
        // means no limit on the count.
        uc_err err = uc_emu_start(uc_, entry, GuestMemory::sentinelAddress, 0, instructionLimit_);
        NativeOutcome outcome;
        uint32_t eip = 0;
        uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
        // EIP has been read by now, and must be: the restore replaces it and setRegisters() does
        // not put it back.
        if (interrupted_)
            forgetException();
        if (err == UC_ERR_OK && fault_ == NativeFault::None && eip == GuestMemory::sentinelAddress)
            return outcome;
        // No error and no fault, yet the sentinel was not reached: the run used up its instruction
        // count.
        if (err == UC_ERR_OK && fault_ == NativeFault::None) {
            outcome.fault = NativeFault::InstructionLimit;
            outcome.eip = eip;
            return outcome;
        }
        // A return may also show up as a failed fetch from the sentinel address itself. That is
        // still a normal return, provided both EIP and the faulting address are the sentinel.
        if (err == UC_ERR_FETCH_UNMAPPED && eip == GuestMemory::sentinelAddress && fault_ == NativeFault::FetchUnmapped &&
            accessAddress_ == GuestMemory::sentinelAddress)
            return outcome;
        // The hooks come first because onInterrupt() stops the run without an emulator error, so
        // err alone would lose the cause.
        outcome.fault = fault_ != NativeFault::None ? fault_ : classify(err);
        outcome.eip = eip;
        outcome.accessAddress = accessAddress_;
        // With a guard of 65536 bytes, a write at stackBottom - 4 becomes a stack overflow, while
        // one at stackBottom - 65540 stays an ordinary unmapped write.
        if ((outcome.fault == NativeFault::WriteUnmapped || outcome.fault == NativeFault::ReadUnmapped) &&
            accessAddress_ < GuestMemory::stackBottom && accessAddress_ >= GuestMemory::stackBottom - stackGuard)
            outcome.fault = NativeFault::StackOverflow;
        return outcome;
    }

    // Must cover the same registers as setRegisters(), since forgetException() uses the pair to
    // carry them across a restore. EIP is not among them.
    NativeRegisters registers() const override
    {
        NativeRegisters r{};
        uc_reg_read(uc_, UC_X86_REG_EAX, &r.eax);
        uc_reg_read(uc_, UC_X86_REG_ECX, &r.ecx);
        uc_reg_read(uc_, UC_X86_REG_EDX, &r.edx);
        uc_reg_read(uc_, UC_X86_REG_EBX, &r.ebx);
        uc_reg_read(uc_, UC_X86_REG_ESP, &r.esp);
        uc_reg_read(uc_, UC_X86_REG_EBP, &r.ebp);
        uc_reg_read(uc_, UC_X86_REG_ESI, &r.esi);
        uc_reg_read(uc_, UC_X86_REG_EDI, &r.edi);
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &r.eflags);
        return r;
    }

    void setRegisters(const NativeRegisters& r) override
    {
        uc_reg_write(uc_, UC_X86_REG_EAX, &r.eax);
        uc_reg_write(uc_, UC_X86_REG_ECX, &r.ecx);
        uc_reg_write(uc_, UC_X86_REG_EDX, &r.edx);
        uc_reg_write(uc_, UC_X86_REG_EBX, &r.ebx);
        uc_reg_write(uc_, UC_X86_REG_ESP, &r.esp);
        uc_reg_write(uc_, UC_X86_REG_EBP, &r.ebp);
        uc_reg_write(uc_, UC_X86_REG_ESI, &r.esi);
        uc_reg_write(uc_, UC_X86_REG_EDI, &r.edi);
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &r.eflags);
    }

    // The tag word holds two bits per register, and 3 means empty. Tags 0xFFFC give an emptyMask
    // of 0xFE: register 0 is in use. The x87 slot of an empty register is not filled in, so
    // consult emptyMask before reading one.
    NativeFpuState fpuState() const override
    {
        NativeFpuState state;
        uint32_t control = 0, status = 0, tags = 0;
        uc_reg_read(uc_, UC_X86_REG_FPCW, &control);
        uc_reg_read(uc_, UC_X86_REG_FPSW, &status);
        uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
        uc_reg_read(uc_, UC_X86_REG_MXCSR, &state.mxcsr);
        state.control = uint16_t(control);
        state.status = uint16_t(status);
        state.emptyMask = 0;
        for (int i = 0; i < 8; ++i) {
            if (((tags >> (2 * i)) & 3) == 3) {
                state.emptyMask |= uint8_t(1 << i);
                continue;
            }
            uint8_t value[16] = {};  // the emulator writes a 64-bit significand, then sign and exponent
            uc_reg_read(uc_, UC_X86_REG_FP0 + i, value);
            std::memcpy(state.x87[i], value, 10);
        }
        for (int i = 0; i < 8; ++i)
            uc_reg_read(uc_, UC_X86_REG_XMM0 + i, state.xmm[i]);
        return state;
    }

    // Rebuilds the tags from emptyMask alone: 3 for an empty register, 0 for one in use. Finer tag
    // values are lost on the way.
    void setFpuState(const NativeFpuState& state) override
    {
        uint32_t control = state.control, status = state.status, tags = 0, mxcsr = state.mxcsr;
        for (int i = 0; i < 8; ++i) {
            if (state.emptyMask & (1 << i)) {
                tags |= 3u << (2 * i);
                continue;
            }
            uint8_t value[16] = {};
            std::memcpy(value, state.x87[i], 10);
            uc_reg_write(uc_, UC_X86_REG_FP0 + i, value);
        }
        uc_reg_write(uc_, UC_X86_REG_FPCW, &control);
        uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
        uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
        uc_reg_write(uc_, UC_X86_REG_MXCSR, &mxcsr);
        for (int i = 0; i < 8; ++i)
            uc_reg_write(uc_, UC_X86_REG_XMM0 + i, state.xmm[i]);
    }

    const char* name() const override { return "unicorn"; }
    void setInstructionLimit(uint64_t count) override { instructionLimit_ = count; }
    // The emulator's range removal crashes after enough calls; its whole
    // translation cache is flushed instead (forgetting code is rare).
    void forgetCode(uint32_t, uint32_t) override { uc_ctl_flush_tlb(uc_); }

private:
    // Used when no hook recorded a fault. Protection and alignment errors are folded into the
    // unmapped kind for the same sort of access.
    static NativeFault classify(uc_err err)
    {
        switch (err) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_READ_UNALIGNED: return NativeFault::ReadUnmapped;
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_WRITE_PROT:
        case UC_ERR_WRITE_UNALIGNED: return NativeFault::WriteUnmapped;
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
        case UC_ERR_FETCH_UNALIGNED: return NativeFault::FetchUnmapped;
        case UC_ERR_INSN_INVALID: return NativeFault::InvalidInstruction;
        default: return NativeFault::Other;
        }
    }

    // Records the address and kind for call(), then returns false, which makes Unicorn end the run
    // with an error instead of retrying the access.
    static bool onBadAccess(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self)
    {
        auto* engine = static_cast<UnicornEngine*>(self);
        engine->accessAddress_ = uint32_t(address);
        switch (type) {
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: engine->fault_ = NativeFault::WriteUnmapped; break;
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT: engine->fault_ = NativeFault::FetchUnmapped; break;
        default: engine->fault_ = NativeFault::ReadUnmapped; break;
        }
        return false;
    }

    // The emulator remembers an exception it was not allowed to deliver, and
    // turns the next one into a double fault (then a triple fault). A run
    // that stopped on an exception therefore puts back the CPU state saved
    // at start-up, keeping the registers the guest can see.
    void forgetException()
    {
        NativeRegisters regs = registers();
        NativeFpuState fpu = fpuState();
        // The raw tag word is kept separately because setFpuState() can write back just 0 or 3 per
        // register.
        uint32_t tags = 0;
        uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
        uc_context_restore(uc_, clean_);
        setRegisters(regs);
        setFpuState(fpu);
        uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
    }

    // This kind of hook can't refuse by its return value, so it stops the emulator itself. The
    // numbers are x86 exception vectors.
    static void onInterrupt(uc_engine* uc, uint32_t number, void* self)
    {
        auto* engine = static_cast<UnicornEngine*>(self);
        engine->interrupted_ = true;
        switch (number) {
        case 0: engine->fault_ = NativeFault::DivideError; break;
        case 6: engine->fault_ = NativeFault::InvalidInstruction; break;
        case 13: engine->fault_ = NativeFault::PrivilegedInstruction; break;
        default: engine->fault_ = NativeFault::Other; break;
        }
        uc_emu_stop(uc);
    }

    // Leaves interrupted_ alone, so this stop does not lead to a state restore.
    static bool onInvalid(uc_engine*, void* self)
    {
        static_cast<UnicornEngine*>(self)->fault_ = NativeFault::InvalidInstruction;
        return false;
    }

    GuestMemory& memory_;
    uc_engine* uc_ = nullptr;
    uc_context* clean_ = nullptr;  // the CPU as created, with no exception in flight
    // Set by onInterrupt(); tells call() that the CPU state has to be restored.
    bool interrupted_ = false;
    bool mapFailed_ = false;
    NativeFault fault_ = NativeFault::None;
    uint32_t accessAddress_ = 0;
    uint64_t instructionLimit_ = 0;
};

}  // namespace

// Returns null if the emulator can't be set up, so the caller must check the result.
std::unique_ptr<NativeEngine> createUnicornEngine(GuestMemory& memory)
{
    auto engine = std::make_unique<UnicornEngine>(memory);
    if (!engine->open())
        return nullptr;
    return engine;
}

}  // namespace platform
