// The process's handler of hardware faults, shared by the native engines.
// A write to a page that guest memory watches (see GuestMemory's write
// watch) is let through from anywhere in the process: guest code, the
// player's own code, the emulator. A fault inside translated code goes to
// the translating engine, which turns it into a guest fault. Everything
// else goes to the handler that was installed before.
#pragma once

#include <signal.h>

namespace platform {

// Returns true when it took care of the fault (the translating engine sends
// its code to a fault exit); false passes the fault on.
using TranslatedCodeFaultHook = bool (*)(int signal, siginfo_t* info, void* context);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP, or
// installs it again when another handler has replaced it since (a library,
// a sanitizer, a test): that one then receives the faults passed on.
// False when the process refuses.
bool installGuestFaultHandler();
void setTranslatedCodeFaultHook(TranslatedCodeFaultHook hook);

}  // namespace platform
