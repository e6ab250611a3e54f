/*
 * Routes hardware faults to whoever can deal with them. Each one is offered first to the
 * translated-code hook, then to guest memory's write watch, and last to the action saved at
 * installation. Once the hook or the watch has claimed a fault, the handler simply returns and the
 * thread resumes from the context it was given. The hook may be set before or after installation,
 * since a null hook is skipped.
 */
#include "platform/cpu/guest_faults.h"

#include <atomic>
#include <mutex>

#include "platform/cpu/guest_memory.h"

namespace platform {

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
struct sigaction previousActions[NSIG];
std::atomic<TranslatedCodeFaultHook> translatedCodeHook{nullptr};

void passOn(int signal, siginfo_t* info, void* context)
{
    // SA_SIGINFO tells which of the two handler fields is valid; they may share storage, so the
    // flag is tested before either is read.
    const struct sigaction& old = previousActions[signal];
    if (old.sa_flags & SA_SIGINFO) {
        if (old.sa_sigaction != nullptr) {
            old.sa_sigaction(signal, info, context);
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

void onSignal(int signal, siginfo_t* info, void* context)
{
    // The acquire load pairs with the release store in the setter, so what the engine wrote before
    // setting its hook is visible here.
    TranslatedCodeFaultHook hook = translatedCodeHook.load(std::memory_order_acquire);
    if (hook != nullptr && hook(signal, info, context))
        return;
    // A watched page is read-only: every other page of guest memory is
    // either writable or not committed at all.
    if (signal == SIGSEGV && info->si_code == SEGV_ACCERR && GuestMemory::liftWatchAt(info->si_addr))
        return;
    passOn(signal, info, context);
}

}  // namespace

bool installGuestFaultHandler()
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
        // Saving our own handler as the previous one would make passOn call onSignal without end.
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onSignal)
            continue;
        previousActions[s] = current;
        if (sigaction(s, &ours, nullptr) != 0)
            return false;
    }
    return true;
}

void setTranslatedCodeFaultHook(TranslatedCodeFaultHook hook)
{
    translatedCodeHook.store(hook, std::memory_order_release);
}

}  // namespace platform
