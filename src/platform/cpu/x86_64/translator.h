// The translator proper: an executable code cache, the stubs that enter and
// leave guest code, and the translation of guest blocks into host code.
// Private to the translating engine and its tests.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/cpu/guest_memory.h"
#include "platform/cpu/native_engine.h"
#include "platform/cpu/x86_64/translator_context.h"
#include "platform/cpu/x86_64/translator_emitter.h"

namespace platform::translator {

// Entry and exit paths shared by all blocks; written once at the start of
// the code cache and never flushed.
struct Stubs {
    // Loads the guest state from the context and jumps to `target`; returns
    // the ExitKind when guest code leaves.
    using EnterFunction = uint32_t (*)(Context* context, const uint8_t* target);
    EnterFunction enter = nullptr;
    const uint8_t* exit = nullptr;         // saves the guest state, leaves with context.exitKind
    const uint8_t* exitSaved = nullptr;    // the same once registers, flags and XMM are saved
    const uint8_t* branchExit = nullptr;   // nextEip and exitSite are set: leave as Branch
    const uint8_t* lookupMiss = nullptr;   // R14D holds the target: leave as Lookup
    const uint8_t* sentinelExit = nullptr; // the guest returned to the sentinel
    const uint8_t* faultExit = nullptr;    // the fault fields are set: leave as Fault
    const uint8_t* helper = nullptr;       // called: runs context.helperOp in C++, returns or faults
};
bool writeStubs(Emitter& e, Stubs& stubs);

// What a host code range stands for: faults inside it are reported at
// guestEip, after the borrowed registers are put back.
struct FaultPoint {
    uint32_t hostOffset;    // from the start of the code cache
    uint32_t guestEip;
    int8_t spill[2];        // host register parked in context.spill[i], or noReg
    // The guest instruction reads its operand before writing it: an
    // unmapped operand is a failed read (the host reports the write).
    bool readsFirst;
};

// Things a translation met that make its results differ from the reference
// emulator without either being wrong; the differential checks read them.
enum Note : uint32_t {
    NoteNone = 0,
    NoteHostDependent = 1u << 1,    // cpuid, rdtsc: values of the machine
    // The emulator does these differently from the processor: transcendentals,
    // remainders, most constants, FCOMI's flags, decimal adjustments, RET n
    // with n above 32 KiB, the order CMPS reads in, registers of a faulting
    // POPAD, reserved bits of the x87 control word, faulting 80-bit stores,
    // flags of LOCK NEG and of flag readers that fault on memory, 16-bit BSWAP
    // and ENTER.
    NoteApproximate = 1u << 2,
    NoteUndefinedFlags = 1u << 3,   // flags the processor leaves undefined were read, or shown by a fault
    // Undefined flags were still there when a branch ended a block: only the
    // flags may differ (compiled code never tests such flags after a branch).
    NoteUndefinedFlagsLeft = 1u << 9,
    NoteFpuEnvironment = 1u << 4,   // FPU environment images (instruction pointers, tag details)
    NoteAlignment = 1u << 5,        // SSE accesses the processor checks for alignment
    NoteUnusualFpu = 1u << 6,       // stack-changing x87 or MMX that can over- or underflow, FNCLEX
    NoteUndecodable = 1u << 8,      // bytes that are no instruction, or that the emulator takes for none
};

// Notes under which the two engines may end a run differently without either
// being wrong. NoteUndefinedFlagsLeft is not among them: it leaves all but the
// flags comparable in compiled code (checks of random code add it).
constexpr uint32_t incomparableNotes = NoteHostDependent | NoteApproximate | NoteUndefinedFlags |
                                       NoteFpuEnvironment | NoteAlignment | NoteUnusualFpu | NoteUndecodable;

struct GuestInstruction {
    uint32_t eip = 0;
    const uint8_t* bytes = nullptr;
    ZydisDecodedInstruction insn{};
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT]{};
    uint32_t next() const { return eip + insn.length; }
};

class CodeCache {
public:
    ~CodeCache();
    bool open(size_t bytes);
    uint8_t* begin() const { return begin_; }
    uint8_t* end() const { return end_; }
    bool contains(const void* p) const { return p >= begin_ && p < end_; }

    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* permanentEnd = nullptr; // stubs end here; blocks start here
    uint8_t* cursor = nullptr;
};

struct TranslatorOptions {
    bool countInstructions = false;   // blocks charge context.budget
    int maxBlockInstructions = 64;
};

class Translator {
public:
    Translator(GuestMemory& memory, Context& context);
    bool open();

    // Host code for the block at `eip`, translating it first if needed.
    // Never null: code that cannot be fetched or decoded becomes a fault.
    const uint8_t* blockFor(uint32_t eip);
    // A host copy of one instruction followed by a Step exit (trap flag set).
    const uint8_t* singleStep(uint32_t eip);
    const uint8_t* findBlock(uint32_t eip) const;
    // Points the direct branch whose rel32 is at `site` to the block at
    // `target` (chaining); the branch goes back to its exit if that block
    // is forgotten.
    void chain(uint64_t site, uint32_t target);
    // Drops every translation (code changed, cache full, options changed).
    void flush();
    // Drops translations of [start, start + size); false if there were none.
    bool forget(uint32_t start, uint32_t size);
    // Drops the translations of the pages written since the last call (the
    // write log of guest memory); cheap when nothing was written.
    void forgetWrittenCode();
    // Drops the block at `eip` (its check found its guest bytes changed).
    void forgetBlock(uint32_t eip);
    void setOptions(const TranslatorOptions& options);

    const Stubs& stubs() const { return stubs_; }
    const CodeCache& cache() const { return cache_; }
    // The fault point covering a host address inside the cache, or null.
    const FaultPoint* faultPointAt(const uint8_t* host) const;
    uint64_t generation() const { return generation_; }
    uint32_t notes() const { return notes_; }
    void clearNotes() { notes_ = 0; }
    std::vector<std::pair<uint32_t, uint32_t>> translatedRanges() const { return ranges_; }

private:
    friend class BlockBuilder;
    // A live translation. `incoming` holds the direct branches of blocks
    // chained to it: each rel32 field and the exit it jumped to before.
    struct Block {
        uint32_t guestEnd;
        const uint8_t* host;
        std::vector<std::pair<uint8_t*, const uint8_t*>> incoming;
    };
    const uint8_t* translate(uint32_t eip, int maxInstructions, bool stepping, uint32_t* guestEnd = nullptr);
    const uint8_t* faultBlock(uint32_t eip);
    void link(uint8_t* site, const uint8_t* exit, uint32_t target);
    void forgetPage(uint32_t page);
    bool pageChecked(uint32_t page) const;

    GuestMemory& memory_;
    Context& context_;
    CodeCache cache_;
    Stubs stubs_;
    TranslatorOptions options_;
    ZydisDecoder decoder_{};
    std::unordered_map<uint32_t, Block> blocks_;
    // Guest pages (watch units) that code was translated from. A page
    // written again and again (code rewritten in a loop, data beside code)
    // is no longer watched, which costs a fault and two protection changes
    // per write: its blocks check their own bytes on entry instead.
    struct Page {
        std::vector<uint32_t> blocks;  // starts of the blocks whose bytes touch it
        uint32_t writes = 0;
        bool checked = false;
    };
    std::unordered_map<uint32_t, Page> pages_;
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;  // every block translated since the last flush
    std::vector<FaultPoint> faultPoints_;
    std::vector<uint32_t> usedLookupSlots_;
    uint64_t writesSeen_ = 0;  // position in guest memory's write log
    uint64_t generation_ = 0;
    uint32_t notes_ = 0;
};

// Builds one block: the instruction switch lives in translator_blocks.cpp,
// memory operands and unchanged instructions in translator_rewrite.cpp,
// branches and the stack in translator_flow.cpp.
class BlockBuilder {
public:
    BlockBuilder(Translator& t, Emitter& e, uint32_t startEip, bool stepping);
    // Translates until a branch ends the block or `maxInstructions` ran out.
    void build(int maxInstructions);
    uint32_t guestEnd() const { return guestEnd_; }
    // Where the block is entered: its first instruction, or its check.
    const uint8_t* entry() const { return entry_; }
    bool failed() const { return e_.overflowed(); }

private:
    enum class Flow { Continue, End };
    struct Exit {
        uint8_t* site;     // rel32 field that jumps to this exit
        uint32_t target;   // guest address
        bool chained;      // the target's block exists: the branch goes straight there
    };

    Flow translate(const GuestInstruction& g);
    bool decode(uint32_t eip, GuestInstruction& g, NativeFault& fault, uint32_t& access);
    bool leavesCheckedPages(const GuestInstruction& g) const;
    void emitCodeCheck();
    void notePrologue(const GuestInstruction& g);

    // rewrite
    void emitUnchanged(const GuestInstruction& g);
    void emitBorrowed(const GuestInstruction& g, const ZydisDecodedOperand* mem);
    void emitHiddenSixteen(const GuestInstruction& g, const ZydisDecodedOperand& hidden);
    void emitLegacyPrefixes(const GuestInstruction& g);
    void emitOpcode(const GuestInstruction& g);
    void emitImmediates(const GuestInstruction& g);
    void emitAddressInto(Reg dst, const GuestInstruction& g, const ZydisDecodedOperand& op, int32_t extra);
    // A memory operand of the guest instruction for code of our own; may
    // compute the address into R13 first (16-bit addressing).
    Mem guestMemory(const GuestInstruction& g, const ZydisDecodedOperand& op, int32_t extra = 0);
    void emitIncDecShort(const GuestInstruction& g);

    // flow
    Flow emitJump(const GuestInstruction& g);
    Flow emitConditional(const GuestInstruction& g);
    Flow emitLoop(const GuestInstruction& g);
    Flow emitCall(const GuestInstruction& g);
    Flow emitReturn(const GuestInstruction& g);
    Flow emitInterrupt(const GuestInstruction& g);
    void emitPush(const GuestInstruction& g);
    void emitPop(const GuestInstruction& g);
    void emitPushAll(const GuestInstruction& g);
    void emitPopAll(const GuestInstruction& g);
    void emitPushFlags(const GuestInstruction& g);
    Flow emitPopFlags(const GuestInstruction& g);
    void emitEnter(const GuestInstruction& g);
    void emitLeave(const GuestInstruction& g);
    void emitBitTestMemory(const GuestInstruction& g);
    void emitSegmentRead(const GuestInstruction& g);
    void emitHelper(const GuestInstruction& g, uint32_t kind);
    void emitFpuEnvironment(const GuestInstruction& g);
    void emitSetAlFromCarry();

    void emitDirectBranch(uint32_t target);       // jmp to the block, or to a Branch exit
    void emitBranchTo(uint8_t* site, uint32_t target);
    void emitIndirectBranch();                    // target in R14D
    void emitFault(NativeFault kind, uint32_t eip, uint32_t access = 0);
    void emitLoadGuest(Reg dst, const Mem& m, Width w);
    void beginInstruction(uint32_t eip, int8_t spill0 = noReg, int8_t spill1 = noReg);
    void flushExits();

    Translator& t_;
    Emitter& e_;
    uint32_t start_;
    uint32_t eip_;
    uint32_t guestEnd_;
    bool stepping_;
    // The block's pages are not watched: it compares its guest bytes with
    // the ones it was made from on entry, and ends after every store.
    bool checked_ = false;
    const uint8_t* entry_ = nullptr;
    std::vector<Exit> exits_;
    uint32_t touched_ = 0;   // kinds of state already marked in this block
    bool readsFirst_ = false; // of the instruction being translated
    uint32_t undefinedFlags_ = 0; // flags left undefined and not written since
};

// The host register that holds a guest general register of any width
// (AL, AH, AX and EAX are all RAX; ESP is R12), or noReg.
Reg hostRegisterOf(ZydisRegister r);

// Helper operations run in C++ (rare instructions), encoded in context.helperOp.
enum class HelperKind : uint8_t {
    String,        // movs/cmps/stos/lods/scas with or without rep
    Decimal,       // daa das aaa aas aam aad
    Bound,
    AdjustRpl,     // arpl
    CpuId,
    EnterNested,   // enter with a nesting level
    SegmentLoad,   // mov sreg, pop sreg, lds and its kin: the selector already there, or a fault
};
// Runs the operation in context.helperOp; 0 to continue, else the fault fields are set.
extern "C" uint32_t vindaraTranslatorHelper(Context* context);

// Fault handling: signals raised inside the code cache while a run is active
// on this thread become guest faults; everything else goes to the handlers
// that were there before.
struct ActiveRun {
    Context* context;
    const Translator* translator;
    uint8_t* guestBase;
};
bool installFaultHandlers();
void setActiveRun(ActiveRun* run);

// Installs `base` as the GS base of the calling thread (once per thread and base).
bool useGuestBase(uint8_t* base);

// The Note bits met by a translating engine's translations since the last
// clear (0 for other engines); for the differential checks.
uint32_t translationNotes(const NativeEngine& engine);
void clearTranslationNotes(NativeEngine& engine);
// The guest ranges [start, end) of the blocks translated since the last flush.
std::vector<std::pair<uint32_t, uint32_t>> translatedRanges(const NativeEngine& engine);

}  // namespace platform::translator
