// Hardware faults inside translated code become guest faults: the signal
// handler finds the guest instruction from the host address, puts borrowed
// registers back and resumes at the fault exit, which saves the guest state
// as it was before the instruction. Signals from anywhere else go to the
// handlers that were installed before ours.
#if defined(__x86_64__)

#include <asm/prctl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <mutex>

#include "platform/x86_translator/translator.h"

namespace platform::translator {

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
struct sigaction previousActions[NSIG];

__attribute__((tls_model("initial-exec"))) thread_local ActiveRun* activeRun = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local uint8_t* installedGuestBase = nullptr;

constexpr int gregOf[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

constexpr uint64_t guestSpan = uint64_t(1) << 32;
constexpr long pageFaultWrite = 2;  // bit 1 of the page-fault error code

void passOn(int signal, siginfo_t* info, void* uc)
{
    const struct sigaction& old = previousActions[signal];
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction != nullptr) {
            old.sa_sigaction(signal, info, uc);
            return;
        }
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(signal);
        return;
    }
    // No handler before ours: the default action, once the instruction faults again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

NativeFault classify(int signal, const siginfo_t* info, const ucontext_t* uc, const ActiveRun& run, uint32_t& access)
{
    access = 0;
    switch (signal) {
    case SIGSEGV: {
        auto* address = static_cast<uint8_t*>(info->si_addr);
        bool pageFault = info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR;
        if (!pageFault || address < run.guestBase || uint64_t(address - run.guestBase) >= guestSpan)
            return NativeFault::Other;  // general protection: alignment, or a bug of ours
        access = uint32_t(address - run.guestBase);
        return (uc->uc_mcontext.gregs[REG_ERR] & pageFaultWrite) ? NativeFault::WriteUnmapped
                                                                 : NativeFault::ReadUnmapped;
    }
    case SIGFPE:
        return info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? NativeFault::DivideError
                                                                           : NativeFault::Other;
    case SIGILL: return NativeFault::InvalidInstruction;
    default: return NativeFault::Other;
    }
}

void onSignal(int signal, siginfo_t* info, void* ucVoid)
{
    auto* uc = static_cast<ucontext_t*>(ucVoid);
    ActiveRun* run = activeRun;
    auto* pc = reinterpret_cast<const uint8_t*>(uc->uc_mcontext.gregs[REG_RIP]);
    if (run == nullptr || !run->translator->cache().contains(pc)) {
        passOn(signal, info, ucVoid);
        return;
    }
    const FaultPoint* point = run->translator->faultPointAt(pc);
    Context& c = *run->context;
    uint32_t access = 0;
    NativeFault kind = classify(signal, info, uc, *run, access);
    if (kind == NativeFault::WriteUnmapped && point != nullptr && point->readsFirst)
        kind = NativeFault::ReadUnmapped;
    c.faultKind = uint32_t(kind);
    c.accessAddress = access;
    c.faultEip = point != nullptr ? point->guestEip : c.nextEip;
    if (point != nullptr)
        for (int i = 0; i < 2; ++i)
            if (point->spill[i] != noReg)
                uc->uc_mcontext.gregs[gregOf[point->spill[i]]] = greg_t(c.spill[i]);
    uc->uc_mcontext.gregs[REG_RIP] = greg_t(run->translator->stubs().faultExit);
}

}  // namespace

// Called for every new engine: a handler installed after ours (by a
// library, a sanitizer, a test) would otherwise receive guest faults, so it
// becomes the one ours passes other faults to.
bool installFaultHandlers()
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    struct sigaction ours = {};
    ours.sa_sigaction = onSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int s : handledSignals) {
        struct sigaction current;
        if (sigaction(s, nullptr, &current) != 0)
            return false;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onSignal)
            continue;
        previousActions[s] = current;
        if (sigaction(s, &ours, nullptr) != 0)
            return false;
    }
    return true;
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
