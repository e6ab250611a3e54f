// Hardware faults inside translated code become guest faults: the process's
// fault handler (guest_faults.h) hands them here, and this finds the guest
// instruction from the host address, puts borrowed registers back and
// resumes at the fault exit, which saves the guest state as it was before
// the instruction.
#if defined(__x86_64__)

#include <asm/prctl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/cpu/guest_faults.h"
#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

namespace {

__attribute__((tls_model("initial-exec"))) thread_local ActiveRun* activeRun = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local uint8_t* installedGuestBase = nullptr;

constexpr int gregOf[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

constexpr uint64_t guestSpan = uint64_t(1) << 32;
constexpr long pageFaultWrite = 2;  // bit 1 of the page-fault error code

uint32_t classify(int signal, const siginfo_t* info, const ucontext_t* uc, const ActiveRun& run, uint32_t& access)
{
    access = 0;
    switch (signal) {
    case SIGSEGV: {
        auto* address = static_cast<uint8_t*>(info->si_addr);
        bool pageFault = info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR;
        if (!pageFault || address < run.guestBase || uint64_t(address - run.guestBase) >= guestSpan)
            return uint32_t(NativeFault::Other);  // general protection: alignment, or a bug of ours
        access = uint32_t(address - run.guestBase);
        bool write = (uc->uc_mcontext.gregs[REG_ERR] & pageFaultWrite) != 0;
        // A store to a page of translated code: let it through (once the
        // engine has forgotten the page) instead of failing it.
        if (write && info->si_code == SEGV_ACCERR && GuestMemory::liftWatchAt(address))
            return faultCodeWritten;
        return uint32_t(write ? NativeFault::WriteUnmapped : NativeFault::ReadUnmapped);
    }
    case SIGFPE:
        return uint32_t(info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? NativeFault::DivideError
                                                                                    : NativeFault::Other);
    case SIGILL: return uint32_t(NativeFault::InvalidInstruction);
    default: return uint32_t(NativeFault::Other);
    }
}

// Faults inside the code cache while a run is active on this thread.
bool onTranslatedCodeFault(int signal, siginfo_t* info, void* ucVoid)
{
    auto* uc = static_cast<ucontext_t*>(ucVoid);
    ActiveRun* run = activeRun;
    auto* pc = reinterpret_cast<const uint8_t*>(uc->uc_mcontext.gregs[REG_RIP]);
    if (run == nullptr || !run->translator->cache().contains(pc))
        return false;
    const FaultPoint* point = run->translator->faultPointAt(pc);
    Context& c = *run->context;
    uint32_t access = 0;
    uint32_t kind = classify(signal, info, uc, *run, access);
    if (kind == uint32_t(NativeFault::WriteUnmapped) && point != nullptr && point->readsFirst)
        kind = uint32_t(NativeFault::ReadUnmapped);
    c.faultKind = kind;
    c.accessAddress = access;
    c.faultEip = point != nullptr ? point->guestEip : c.nextEip;
    if (point != nullptr)
        for (int i = 0; i < 2; ++i)
            if (point->spill[i] != noReg)
                uc->uc_mcontext.gregs[gregOf[point->spill[i]]] = greg_t(c.spill[i]);
    uc->uc_mcontext.gregs[REG_RIP] = greg_t(run->translator->stubs().faultExit);
    return true;
}

}  // namespace

// Called for every new engine, so that a handler installed since (by a
// library, a sanitizer, a test) does not receive guest faults.
bool installFaultHandlers()
{
    setTranslatedCodeFaultHook(onTranslatedCodeFault);
    return installGuestFaultHandler();
}

void setActiveRun(ActiveRun* run) { activeRun = run; }

// GS stays pointed at the guest space between runs: setting it costs a system
// call, and nothing else in the process uses GS on x86-64 Linux.
bool useGuestBase(uint8_t* base)
{
    if (installedGuestBase == base)
        return true;
    if (syscall(SYS_arch_prctl, ARCH_SET_GS, reinterpret_cast<unsigned long>(base)) != 0)
        return false;
    installedGuestBase = base;
    return true;
}

}  // namespace platform::translator

#endif
