// The translator's context: the guest CPU state while it is not in host
// registers, the fields the entry and exit stubs exchange with the engine,
// and the lookup table of indirect branches. Translated code reaches it
// through R15, so every field has a fixed offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::translator {

// Why translated code gave control back to the engine.
enum class ExitKind : uint32_t {
    Branch,     // a direct branch to code not translated yet; exitSite is its rel32
    Lookup,     // an indirect branch missed the lookup table
    Returned,   // the chunk returned to the sentinel
    Fault,      // faultKind, faultEip, accessAddress say what happened
    Limit,      // the instruction budget ran out at faultEip
    Step,       // the trap flag is set: run one instruction, then trap
    Resume,     // continue at nextEip through the engine: code may have changed under the block
    Stale,      // the block at nextEip found its guest bytes changed on entry
};

// faultKind of a store that hit a watched page of guest code: the guest
// state is as before the store, the page is writable again, and the engine
// forgets what it translated from the page and runs the store once more.
constexpr uint32_t faultCodeWritten = 0x100;

// Guest EFLAGS bits that live in the host flags while guest code runs; the
// rest are kept here (a user process may not set them in the host).
constexpr uint32_t hostFlagMask = 0x0CD5;           // CF PF AF ZF SF DF OF
constexpr uint32_t virtualFlagMask = 0x00247200;    // IF IOPL NT AC ID
constexpr uint32_t trapFlag = 0x0100;
constexpr uint32_t hostFlagsBase = 0x0202;          // what a user process always has

constexpr int lookupBits = 16;
constexpr uint32_t lookupSize = 1u << lookupBits;

// One slot of the indirect-branch table, indexed by the low 16 bits of the
// guest address. The guest address is stored negated so that a match can be
// tested without touching the flags (lea + jrcxz).
struct LookupEntry {
    uint64_t host;
    uint32_t negatedEip;
    uint32_t unused;
};

struct alignas(64) Context {
    uint32_t gpr[8];            // EAX ECX EDX EBX ESP EBP ESI EDI
    uint32_t flags;             // host RFLAGS image: guest CF..OF, DF, plus 0x202
    uint32_t virtualFlags;      // guest IF, IOPL, NT, AC, ID
    uint32_t nextEip;           // where the guest continues after a Branch, Lookup or Step exit
    uint32_t exitKind;
    uint32_t faultKind;         // a NativeFault
    uint32_t faultEip;
    uint32_t accessAddress;
    uint32_t helperEip;         // guest address of the instruction a helper works for
    uint32_t helperAddress;     // guest address of its memory operand, computed by the caller
    uint32_t helperNextEip;     // guest address after that instruction
    uint64_t helperOp;          // what the helper is asked to do (HelperKind and details)
    uint64_t exitSite;          // rel32 field to chain after a Branch exit, or 0
    uint64_t hostStack;         // host RSP inside enterGuest
    uint64_t budget;            // guest instructions left while a limit is set
    uint64_t spill[2];          // guest registers borrowed by an instruction's translation
    uint64_t helperFunction;    // the C++ entry of helpers
    uint64_t memory;            // the GuestMemory helpers work on
    uint16_t guestFcw;
    uint16_t hostFcw;
    uint16_t guestFsw;
    uint16_t entryFsw;          // guest status word when the stack was last known empty
    uint32_t guestMxcsr;
    uint32_t hostMxcsr;
    uint8_t x87Touched;         // an x87 or MMX instruction ran since the last entry
    uint8_t sseTouched;         // an SSE instruction ran since the last entry
    uint8_t fpuUnusual;         // something ran that can leave the x87 stack in any shape
    uint8_t fpuSaved;           // fpuImage holds the whole x87 state (registers in use)
    uint8_t pad[12];
    alignas(16) uint8_t xmm[8][16];
    alignas(16) uint8_t fpuImage[112];  // FNSAVE layout, 32-bit protected mode
    alignas(64) LookupEntry lookup[lookupSize];
};

// Field offsets for the code generators.
constexpr int32_t ctxGpr(int reg) { return int32_t(offsetof(Context, gpr) + 4 * reg); }
constexpr int32_t ctxFlags = offsetof(Context, flags);
constexpr int32_t ctxVirtualFlags = offsetof(Context, virtualFlags);
constexpr int32_t ctxNextEip = offsetof(Context, nextEip);
constexpr int32_t ctxExitKind = offsetof(Context, exitKind);
constexpr int32_t ctxFaultKind = offsetof(Context, faultKind);
constexpr int32_t ctxFaultEip = offsetof(Context, faultEip);
constexpr int32_t ctxAccessAddress = offsetof(Context, accessAddress);
constexpr int32_t ctxHelperEip = offsetof(Context, helperEip);
constexpr int32_t ctxHelperOp = offsetof(Context, helperOp);
constexpr int32_t ctxHelperAddress = offsetof(Context, helperAddress);
constexpr int32_t ctxHelperNextEip = offsetof(Context, helperNextEip);
constexpr int32_t ctxExitSite = offsetof(Context, exitSite);
constexpr int32_t ctxHostStack = offsetof(Context, hostStack);
constexpr int32_t ctxBudget = offsetof(Context, budget);
constexpr int32_t ctxSpill0 = offsetof(Context, spill);
constexpr int32_t ctxSpill1 = offsetof(Context, spill) + 8;
constexpr int32_t ctxHelperFunction = offsetof(Context, helperFunction);
constexpr int32_t ctxGuestFcw = offsetof(Context, guestFcw);
constexpr int32_t ctxHostFcw = offsetof(Context, hostFcw);
constexpr int32_t ctxGuestFsw = offsetof(Context, guestFsw);
constexpr int32_t ctxEntryFsw = offsetof(Context, entryFsw);
constexpr int32_t ctxGuestMxcsr = offsetof(Context, guestMxcsr);
constexpr int32_t ctxHostMxcsr = offsetof(Context, hostMxcsr);
constexpr int32_t ctxX87Touched = offsetof(Context, x87Touched);
constexpr int32_t ctxSseTouched = offsetof(Context, sseTouched);
constexpr int32_t ctxFpuUnusual = offsetof(Context, fpuUnusual);
constexpr int32_t ctxFpuSaved = offsetof(Context, fpuSaved);
constexpr int32_t ctxXmm = offsetof(Context, xmm);
constexpr int32_t ctxFpuImage = offsetof(Context, fpuImage);
constexpr int32_t ctxLookup = offsetof(Context, lookup);

}  // namespace platform::translator
