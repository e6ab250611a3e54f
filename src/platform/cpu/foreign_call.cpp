#include "platform/cpu/foreign_call.h"

#include <dlfcn.h>
#include <ffi.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// "foo.dll" -> "foo"; any other name is kept whole.
std::string stemOf(const std::string& file)
{
    if (file.size() > 4) {
        std::string ext = file.substr(file.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".dll")
            return file.substr(0, file.size() - 4);
    }
    return file;
}

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t minimumAltStack = 64 * 1024;
// A stack fault lies within this distance of the stack pointer.
constexpr uintptr_t stackFaultReach = 64 * 1024;

struct sigaction previousActions[NSIG];
std::once_flag handlersInstalled;

// The call in progress on a thread, and where its fault resumes.
struct ActiveCall {
    sigjmp_buf resume;
    int signal;
    int code;
    void* address;
    uintptr_t stackPointer;  // at the fault; 0 when the host's layout is not known here
    uintptr_t stackTop;      // at the call
    bool readingResult;      // the function has returned; its text result is being measured
};

// The thread's call, kept out of the calling function's frame (whose locals
// are not reliable after the jump back). Read by the signal handler:
// initial-exec keeps the access free of allocation.
__attribute__((tls_model("initial-exec"))) thread_local ActiveCall activeCall;
__attribute__((tls_model("initial-exec"))) thread_local bool callActive = false;
__attribute__((tls_model("initial-exec"))) thread_local bool passingOn = false;

// A stack overflow leaves no stack for the handler: every thread that calls
// out gets an alternate one, unless it already has one of its own.
class AltStack {
public:
    ~AltStack()
    {
        if (memory_ == nullptr)
            return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, size_);
    }
    void ensure()
    {
        if (checked_)
            return;
        checked_ = true;
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
            return;
        long wanted = sysconf(_SC_MINSIGSTKSZ);
        size_ = std::max<size_t>(minimumAltStack, wanted > 0 ? size_t(wanted) * 4 : 0);
        void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t ours = {};
        ours.ss_sp = memory;
        ours.ss_size = size_;
        if (sigaltstack(&ours, nullptr) != 0) {
            munmap(memory, size_);
            return;
        }
        memory_ = memory;
    }

private:
    bool checked_ = false;
    void* memory_ = nullptr;
    size_t size_ = 0;
};
thread_local AltStack altStack;

uintptr_t stackPointerAt(const void* ucVoid)
{
    const auto* uc = static_cast<const ucontext_t*>(ucVoid);
#if defined(__x86_64__)
    return uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return uintptr_t(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

// Faults outside a foreign call belong to the handlers installed before
// ours. A handler installed after ours may also pass faults on to us: when a
// fault comes round to us a second time, nobody claims it, and the default
// action (the instruction faults again) ends the process.
void passOn(int signal, siginfo_t* info, void* uc)
{
    const struct sigaction& old = previousActions[signal];
    bool handled = false;
    if (!passingOn) {
        passingOn = true;
        if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction != nullptr) {
            old.sa_sigaction(signal, info, uc);
            handled = true;
        } else if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
            old.sa_handler(signal);
            handled = true;
        }
        passingOn = false;
    }
    if (handled)
        return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

void onFault(int signal, siginfo_t* info, void* uc)
{
    if (!callActive) {
        passOn(signal, info, uc);
        return;
    }
    callActive = false;  // a fault while the call unwinds is not the function's
    activeCall.signal = signal;
    activeCall.code = info->si_code;
    activeCall.address = info->si_addr;
    activeCall.stackPointer = stackPointerAt(uc);
    siglongjmp(activeCall.resume, 1);
}

void installHandlers()
{
    struct sigaction ours = {};
    ours.sa_sigaction = onFault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int s : faultSignals)
        sigaction(s, &ours, &previousActions[s]);
}

ForeignFault classify(const ActiveCall& call)
{
    if (call.readingResult)
        return ForeignFault::UnreadableText;
    switch (call.signal) {
    case SIGSEGV: {
        auto address = reinterpret_cast<uintptr_t>(call.address);
        bool nearStack = call.stackPointer != 0 && address < call.stackTop &&
                         (address > call.stackPointer ? address - call.stackPointer
                                                      : call.stackPointer - address) <= stackFaultReach;
        return nearStack ? ForeignFault::StackOverflow : ForeignFault::MemoryAccess;
    }
    case SIGBUS: return ForeignFault::BusError;
    case SIGFPE:
        return call.code == FPE_INTDIV || call.code == FPE_INTOVF ? ForeignFault::DivideError
                                                                 : ForeignFault::FloatingPoint;
    default: return ForeignFault::InvalidInstruction;
    }
}

}  // namespace

const char* describeForeignFault(ForeignFault fault)
{
    switch (fault) {
    case ForeignFault::None: return "no fault";
    case ForeignFault::MemoryAccess: return "invalid memory access";
    case ForeignFault::BusError: return "bus error";
    case ForeignFault::DivideError: return "divide error";
    case ForeignFault::FloatingPoint: return "floating-point exception";
    case ForeignFault::InvalidInstruction: return "invalid instruction";
    case ForeignFault::StackOverflow: return "stack overflow";
    case ForeignFault::UnreadableText: return "unreadable text result";
    }
    return "processor exception";
}

void prepareForeignCalls()
{
    std::call_once(handlersInstalled, installHandlers);
    altStack.ensure();
}

void* openLibrary(const std::string& name, const std::string& gameFolder)
{
    if (name.empty())
        return nullptr;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string folder, file = path;
    if (size_t slash = path.rfind('/'); slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        file = path.substr(slash + 1);
    }
    std::string stem = stemOf(file);
    const std::string candidates[] = {file, "lib" + stem + ".so", stem + ".so"};
    bool absolute = !path.empty() && path[0] == '/';

    // The game's own folder first (names relative to it), then the system.
    for (const std::string& c : candidates) {
        std::string full = absolute ? folder + c : (gameFolder.empty() ? "." : gameFolder) + "/" + folder + c;
        if (void* lib = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL))
            return lib;
    }
    if (folder.empty())
        for (const std::string& c : candidates)
            if (void* lib = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL))
                return lib;
    return nullptr;
}

void* findSymbol(void* library, const std::string& name)
{
    if (library == nullptr || name.empty())
        return nullptr;
    return dlsym(library, name.c_str());
}

ForeignValue callForeign(void* function, ForeignResult result, const std::vector<ForeignArg>& args)
{
    std::vector<ffi_type*> types(args.size());
    std::vector<void*> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        types[i] = args[i].isPointer ? &ffi_type_pointer : &ffi_type_sint32;
        values[i] = args[i].isPointer ? const_cast<void**>(&args[i].pointer)
                                      : static_cast<void*>(const_cast<int32_t*>(&args[i].integer));
    }
    ffi_type* returnType = result == ForeignResult::Int32  ? &ffi_type_sint32
                           : result == ForeignResult::Text ? &ffi_type_pointer
                                                           : &ffi_type_void;
    ffi_cif cif;
    ForeignValue out;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(args.size()), returnType, types.data()) != FFI_OK)
        return out;
    prepareForeignCalls();
    activeCall.stackTop = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    activeCall.readingResult = false;
    // The signal mask is not saved (that would cost a system call per call):
    // the fault path unblocks the one signal the handler left blocked.
    if (sigsetjmp(activeCall.resume, 0) != 0) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, activeCall.signal);
        pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
        ForeignValue faulted;
        faulted.fault = classify(activeCall);
        faulted.faultAddress = activeCall.address;
        return faulted;
    }
    callActive = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // libffi widens small integer results to a full register.
    ffi_arg raw = 0;
    void* pointerResult = nullptr;
    if (result == ForeignResult::Text) {
        ffi_call(&cif, FFI_FN(function), &pointerResult, values.data());
        // A bad pointer given back faults here, still inside the call.
        activeCall.readingResult = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        out.text = static_cast<const char*>(pointerResult);
        out.textLength = out.text != nullptr ? std::strlen(out.text) : 0;
    } else {
        ffi_call(&cif, FFI_FN(function), &raw, values.data());
        out.int32 = int32_t(raw);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    callActive = false;
    return out;
}

}  // namespace platform
