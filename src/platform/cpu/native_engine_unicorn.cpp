// The emulated engine: Unicorn running the guest in ring 3 of a flat 32-bit
// protected mode, with the rules of guest_instruction_rules.h checked before
// each instruction, so that it ends every program the way the translator does.
#include <Zydis/Zydis.h>
#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/cpu/guest_instruction_rules.h"
#include "platform/cpu/native_engine.h"

namespace platform {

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

constexpr uint32_t initialFpuControl = 0x027F;
constexpr uint32_t initialMxcsr = 0x1F80;
constexpr uint32_t stackGuard = 64 * 1024;

// Translations after which the emulator is made anew. Its code buffer (a
// gigabyte) only fills, one new translation per rewrite of guest code, and
// emptying it in place touches all of it; a new emulator starts small.
constexpr uint32_t translationBudget = 16384;

// The page where the emulator is put into user mode, once: guest memory
// never reaches it (above the native stack, below the sentinel), and it is
// gone again before guest code runs.
constexpr uint32_t bootPage = 0xFFFFE000;
constexpr uint32_t sysenterCsMsr = 0x174;

// A flat descriptor (base 0, 4 GiB, 32-bit) with the given access byte.
constexpr uint64_t flatDescriptor(uint64_t access)
{
    return 0xFFFFull | (access << 40) | (0xFull << 48) | (0xCull << 52);
}

// The emulator's ids of the general registers, in encoding order (as guestRegisters32).
constexpr int emulatorRegisters[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                      UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

// The emulator library, loaded the first time an emulator engine is made:
// runs on the translator (the default) never load it, and so never pay for
// its start-up (a third of the player's relocations) or its memory. Without
// it no emulator engine can be made, and the translator runs alone.
struct UnicornLibrary {
    decltype(&::uc_close) close = nullptr;
    decltype(&::uc_context_alloc) context_alloc = nullptr;
    decltype(&::uc_context_free) context_free = nullptr;
    decltype(&::uc_context_restore) context_restore = nullptr;
    decltype(&::uc_context_save) context_save = nullptr;
    decltype(&::uc_emu_start) emu_start = nullptr;
    decltype(&::uc_emu_stop) emu_stop = nullptr;
    decltype(&::uc_hook_add) hook_add = nullptr;
    decltype(&::uc_mem_map) mem_map = nullptr;
    decltype(&::uc_mem_map_ptr) mem_map_ptr = nullptr;
    decltype(&::uc_mem_protect) mem_protect = nullptr;
    decltype(&::uc_mem_unmap) mem_unmap = nullptr;
    decltype(&::uc_mem_write) mem_write = nullptr;
    decltype(&::uc_open) open = nullptr;
    decltype(&::uc_reg_read) reg_read = nullptr;
    decltype(&::uc_reg_write) reg_write = nullptr;
    decltype(&::uc_ctl) ctl = nullptr;
};

const UnicornLibrary* unicornLibrary()
{
    static const UnicornLibrary* loaded = []() -> const UnicornLibrary* {
        void* handle = nullptr;
        for (const char* name : {"libunicorn.so.2", "libunicorn.so"})
            if (handle == nullptr)
                handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        static UnicornLibrary library;
        bool complete = true;
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            complete = complete && function != nullptr;
        };
        find(library.close, "uc_close");
        find(library.context_alloc, "uc_context_alloc");
        find(library.context_free, "uc_context_free");
        find(library.context_restore, "uc_context_restore");
        find(library.context_save, "uc_context_save");
        find(library.emu_start, "uc_emu_start");
        find(library.emu_stop, "uc_emu_stop");
        find(library.hook_add, "uc_hook_add");
        find(library.mem_map, "uc_mem_map");
        find(library.mem_map_ptr, "uc_mem_map_ptr");
        find(library.mem_protect, "uc_mem_protect");
        find(library.mem_unmap, "uc_mem_unmap");
        find(library.mem_write, "uc_mem_write");
        find(library.open, "uc_open");
        find(library.reg_read, "uc_reg_read");
        find(library.reg_write, "uc_reg_write");
        find(library.ctl, "uc_ctl");
        return complete ? &library : nullptr;
    }();
    return loaded;
}

// Why a run stopped from inside a hook.
enum class Stop : uint8_t { None, Fault, Limit, Renew, Open };

bool isLegacyPrefix(uint8_t b)
{
    switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67: case 0xF0: case 0xF2:
    case 0xF3: return true;
    default: return false;
    }
}

// Where `bytes` (guest memory from `start`) may hold a far call or far jump
// through a register (FF /3 or FF /5 with a register operand): no such
// instruction exists, and the emulator's translator aborts the whole process
// on it instead of raising an invalid-instruction fault. Every start such an
// instruction could have, prefixes included, is listed; an address that is no
// instruction boundary is never reached, so listing it does no harm.
void findFarTransfersThroughRegisters(const uint8_t* bytes, uint32_t size, uint32_t start, std::vector<uint64_t>& out)
{
    for (const uint8_t* p = bytes; (p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, size_t(bytes + size - p))));
         ++p) {
        if (p + 1 >= bytes + size)
            break;
        uint8_t modrm = p[1];
        uint8_t reg = (modrm >> 3) & 7;
        if ((modrm & 0xC0) != 0xC0 || (reg != 3 && reg != 5))
            continue;
        const uint8_t* first = p;
        out.push_back(start + uint32_t(first - bytes));
        while (first > bytes && p - first < ZYDIS_MAX_INSTRUCTION_LENGTH - 2 && isLegacyPrefix(first[-1])) {
            --first;
            out.push_back(start + uint32_t(first - bytes));
        }
    }
}

class UnicornEngine final : public NativeEngine {
public:
    UnicornEngine(const UnicornLibrary& library, GuestMemory& memory)
        : lib_(library), memory_(memory), rules_(ruleCacheSize)
    {
        ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        for (ZydisDecoderMode mode : {ZYDIS_DECODER_MODE_MPX, ZYDIS_DECODER_MODE_CET, ZYDIS_DECODER_MODE_LZCNT,
                                      ZYDIS_DECODER_MODE_TZCNT, ZYDIS_DECODER_MODE_CLDEMOTE})
            ZydisDecoderEnableMode(&decoder_, mode, ZYAN_FALSE);
    }

    ~UnicornEngine() override { close(); }

    bool open()
    {
        if (lib_.open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) {
            uc_ = nullptr;
            return false;
        }
        uint32_t fpcw = initialFpuControl, mxcsr = initialMxcsr;
        lib_.reg_write(uc_, UC_X86_REG_FPCW, &fpcw);
        lib_.reg_write(uc_, UC_X86_REG_MXCSR, &mxcsr);
        if (!enterUserMode())
            return false;
        uc_hook hook;
        lib_.hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                    reinterpret_cast<void*>(&UnicornEngine::onBadAccess), this, 1, 0);
        lib_.hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&UnicornEngine::onInterrupt), this, 1, 0);
        lib_.hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&UnicornEngine::onInvalid), this,
                    1, 0);
        lib_.hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornEngine::onInstruction), this, 1, 0);
        lib_.hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&UnicornEngine::onTranslation),
                    this, 1, 0);
        // Guest memory starts out not executable: the first jump into it
        // stops the run, and the code is looked over before the emulator
        // translates any of it (openCode). Code written later into memory
        // already looked over is not looked at again until the emulator is
        // made anew.
        mapFailed_ = false;
        memory_.setCommitListener([this](const GuestMemory::Region& r, uint8_t* host) {
            if (lib_.mem_map_ptr(uc_, r.start, r.size, UC_PROT_READ | UC_PROT_WRITE, host) != UC_ERR_OK)
                mapFailed_ = true;
            codeOpen_ = false;
        });
        exits_.assign(1, GuestMemory::sentinelAddress);
        if (lib_.ctl(uc_, UC_CTL_WRITE(UC_CTL_UC_USE_EXITS, 1), 1) != UC_ERR_OK || lib_.ctl(uc_, UC_CTL_WRITE(UC_CTL_UC_EXITS, 2), exits_.data(), exits_.size()) != UC_ERR_OK)
            return false;
        if (lib_.context_alloc(uc_, &clean_) != UC_ERR_OK || lib_.context_save(uc_, clean_) != UC_ERR_OK)
            return false;
        translations_ = 0;
        codePages_.clear();
        return !mapFailed_;
    }

    NativeOutcome call(uint32_t entry, uint32_t frame) override
    {
        // The chunk is entered by a near call: the sentinel is its return address.
        uint32_t esp = GuestMemory::stackTop - 16;
        memory_.write32(esp, GuestMemory::sentinelAddress);
        forgetWrittenCode();
        lib_.reg_write(uc_, UC_X86_REG_ESP, &esp);
        lib_.reg_write(uc_, UC_X86_REG_EBX, &frame);
        fault_ = NativeFault::None;
        accessAddress_ = 0;
        executed_ = 0;
        interrupted_ = false;

        uc_err err = UC_ERR_OK;
        for (uint32_t eip = entry;;) {
            stop_ = Stop::None;
            err = lib_.emu_start(uc_, eip, GuestMemory::sentinelAddress, 0, 0);
            if (stop_ == Stop::Open) {
                lib_.reg_read(uc_, UC_X86_REG_EIP, &eip);
                forgetException();
                if (!openCode()) {
                    stop_ = Stop::Fault;
                    fault_ = NativeFault::Other;
                    return NativeOutcome{fault_, eip, 0};
                }
                continue;
            }
            if (stop_ != Stop::Renew)
                break;
            eip = stopEip_;
            if (!renew()) {
                stop_ = Stop::Fault;
                fault_ = NativeFault::Other;
                return NativeOutcome{fault_, eip, 0};
            }
        }
        watchRunPages();
        NativeOutcome outcome;
        uint32_t eip = 0;
        lib_.reg_read(uc_, UC_X86_REG_EIP, &eip);
        if (interrupted_)
            forgetException();
        if (stop_ == Stop::Limit)
            return NativeOutcome{NativeFault::InstructionLimit, stopEip_, 0};
        if (stop_ == Stop::Fault)
            return NativeOutcome{fault_, stopEip_, accessAddress_};
        if (err == UC_ERR_OK && fault_ == NativeFault::None && eip == GuestMemory::sentinelAddress)
            return outcome;
        if (err == UC_ERR_OK && std::find(exits_.begin() + 1, exits_.end(), eip) != exits_.end())
            return NativeOutcome{NativeFault::InvalidInstruction, eip, 0};
        if (err == UC_ERR_FETCH_UNMAPPED && eip == GuestMemory::sentinelAddress && fault_ == NativeFault::FetchUnmapped &&
            accessAddress_ == GuestMemory::sentinelAddress)
            return outcome;
        outcome.fault = fault_ != NativeFault::None ? fault_ : classify(err);
        outcome.eip = eip;
        outcome.accessAddress = accessAddress_;
        if ((outcome.fault == NativeFault::WriteUnmapped || outcome.fault == NativeFault::ReadUnmapped) &&
            accessAddress_ < GuestMemory::stackBottom && accessAddress_ >= GuestMemory::stackBottom - stackGuard)
            outcome.fault = NativeFault::StackOverflow;
        return outcome;
    }

    NativeRegisters registers() const override
    {
        NativeRegisters r{};
        for (int i = 0; i < 8; ++i)
            lib_.reg_read(uc_, emulatorRegisters[i], &(r.*nativeGeneralRegisters[i].value));
        lib_.reg_read(uc_, UC_X86_REG_EFLAGS, &r.eflags);
        return r;
    }

    void setRegisters(const NativeRegisters& r) override
    {
        for (int i = 0; i < 8; ++i)
            lib_.reg_write(uc_, emulatorRegisters[i], &(r.*nativeGeneralRegisters[i].value));
        lib_.reg_write(uc_, UC_X86_REG_EFLAGS, &r.eflags);
    }

    NativeFpuState fpuState() const override
    {
        NativeFpuState state;
        uint32_t control = 0, status = 0, tags = 0;
        lib_.reg_read(uc_, UC_X86_REG_FPCW, &control);
        lib_.reg_read(uc_, UC_X86_REG_FPSW, &status);
        lib_.reg_read(uc_, UC_X86_REG_FPTAG, &tags);
        lib_.reg_read(uc_, UC_X86_REG_MXCSR, &state.mxcsr);
        state.control = uint16_t(control);
        state.status = uint16_t(status);
        state.emptyMask = 0;
        for (int i = 0; i < 8; ++i) {
            if (((tags >> (2 * i)) & 3) == 3) {
                state.emptyMask |= uint8_t(1 << i);
                continue;
            }
            uint8_t value[16] = {};  // the emulator writes a 64-bit significand, then sign and exponent
            lib_.reg_read(uc_, UC_X86_REG_FP0 + i, value);
            std::memcpy(state.x87[i], value, 10);
        }
        for (int i = 0; i < 8; ++i)
            lib_.reg_read(uc_, UC_X86_REG_XMM0 + i, state.xmm[i]);
        return state;
    }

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
            lib_.reg_write(uc_, UC_X86_REG_FP0 + i, value);
        }
        lib_.reg_write(uc_, UC_X86_REG_FPCW, &control);
        lib_.reg_write(uc_, UC_X86_REG_FPSW, &status);
        lib_.reg_write(uc_, UC_X86_REG_FPTAG, &tags);
        lib_.reg_write(uc_, UC_X86_REG_MXCSR, &mxcsr);
        for (int i = 0; i < 8; ++i)
            lib_.reg_write(uc_, UC_X86_REG_XMM0 + i, state.xmm[i]);
    }

    const char* name() const override { return "unicorn"; }
    void setInstructionLimit(uint64_t count) override { instructionLimit_ = count; }
    // The emulator's own ways of forgetting (range removal, emptying its
    // buffer) crash after enough calls or touch a gigabyte: a new emulator,
    // when it ran code from the range.
    void forgetCode(uint32_t start, uint32_t size) override
    {
        const uint64_t unit = GuestMemory::watchUnit(), end = uint64_t(start) + size;
        if (std::any_of(codePages_.begin(), codePages_.end(),
                        [&](uint32_t page) { return page * unit < end && (page + 1) * unit > start; }))
            renew();
    }

private:
    static constexpr uint32_t ruleCacheSize = 4096;

    // Ring 3 with the selectors of a 32-bit Windows process: SYSEXIT from a
    // descriptor table on the boot page gives CS 0x1B and SS 0x23, then DS,
    // ES, FS and GS are loaded from it. The table is emptied before guest
    // code runs, so that the processor refuses every further selector load
    // (the ones a program may make are carried out by onInstruction).
    bool enterUserMode()
    {
        if (lib_.mem_map(uc_, bootPage, 0x1000, UC_PROT_ALL) != UC_ERR_OK)
            return false;
        const uint64_t table[8] = {0,
                                   flatDescriptor(0x9A),  // 0x08 kernel code
                                   flatDescriptor(0x92),  // 0x10 kernel data
                                   flatDescriptor(0xFA),  // 0x18 user code
                                   flatDescriptor(0xF2),  // 0x20 user data
                                   0,
                                   0,
                                   flatDescriptor(0xF2)};  // 0x38 thread block
        const uint8_t sysexit[2] = {0x0F, 0x35};
        lib_.mem_write(uc_, bootPage, table, sizeof table);
        lib_.mem_write(uc_, bootPage + 0x100, sysexit, sizeof sysexit);
        uc_x86_mmr gdtr{0, bootPage, sizeof table - 1, 0};
        uc_x86_msr kernelCode{sysenterCsMsr, 0x08};
        uint32_t userStack = bootPage + 0x800, userEntry = bootPage + 0x200;
        lib_.reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
        lib_.reg_write(uc_, UC_X86_REG_MSR, &kernelCode);
        lib_.reg_write(uc_, UC_X86_REG_ECX, &userStack);
        lib_.reg_write(uc_, UC_X86_REG_EDX, &userEntry);
        bool ok = lib_.emu_start(uc_, bootPage + 0x100, userEntry, 0, 0) == UC_ERR_OK;
        uint32_t cs = 0;
        lib_.reg_read(uc_, UC_X86_REG_CS, &cs);
        ok = ok && cs == guestSelector(ZYDIS_REGISTER_CS);
        static constexpr std::pair<ZydisRegister, int> dataSegments[] = {
            {ZYDIS_REGISTER_DS, UC_X86_REG_DS}, {ZYDIS_REGISTER_ES, UC_X86_REG_ES},
            {ZYDIS_REGISTER_FS, UC_X86_REG_FS}, {ZYDIS_REGISTER_GS, UC_X86_REG_GS}};
        for (auto [segment, id] : dataSegments) {
            uint32_t selector = guestSelector(segment);
            ok = ok && lib_.reg_write(uc_, id, &selector) == UC_ERR_OK;
        }
        gdtr.limit = 0;
        kernelCode.value = 0;
        lib_.reg_write(uc_, UC_X86_REG_GDTR, &gdtr);
        lib_.reg_write(uc_, UC_X86_REG_MSR, &kernelCode);
        const uint32_t zero = 0;
        for (int r : emulatorRegisters)
            lib_.reg_write(uc_, r, &zero);
        return lib_.mem_unmap(uc_, bootPage, 0x1000) == UC_ERR_OK && ok;
    }

    void close()
    {
        if (clean_ != nullptr)
            lib_.context_free(clean_);
        if (uc_ != nullptr)
            lib_.close(uc_);
        clean_ = nullptr;
        uc_ = nullptr;
    }

    // The guest CPU state moved to a new emulator: it has forgotten every
    // translation and left its code buffer behind.
    bool renew()
    {
        NativeRegisters regs = registers();
        NativeFpuState fpu = fpuState();
        uint32_t tags = 0;
        lib_.reg_read(uc_, UC_X86_REG_FPTAG, &tags);
        close();
        if (!open())
            return false;
        setRegisters(regs);
        setFpuState(fpu);
        lib_.reg_write(uc_, UC_X86_REG_FPTAG, &tags);
        return true;
    }

    // Guest code the player changed (a command, an image loaded over
    // another) is invisible to the emulator: the pages it ran code from are
    // watched, and when one was written the emulator is made anew. Its own
    // stores to code it follows itself.
    void forgetWrittenCode()
    {
        uint64_t end = memory_.writeLogEnd();
        if (end == writesSeen_)
            return;
        std::vector<GuestAddr> pages;
        bool known = memory_.writtenSince(writesSeen_, pages);
        writesSeen_ = end;
        const uint32_t unit = GuestMemory::watchUnit();
        bool stale = !known || std::any_of(pages.begin(), pages.end(), [&](GuestAddr page) {
                         return std::find(codePages_.begin(), codePages_.end(), page / unit) != codePages_.end();
                     });
        if (stale)
            renew();
    }

    // Every committed region of guest memory becomes executable, after the
    // far transfers through registers in it became exits of the run, so that
    // the emulator stops in front of one instead of translating it.
    bool openCode()
    {
        exits_.resize(1);
        for (const GuestMemory::Region& r : memory_.committedRegions()) {
            const uint8_t* bytes = memory_.hostPointer(r.start, r.size);
            if (bytes == nullptr || lib_.mem_protect(uc_, r.start, r.size, UC_PROT_ALL) != UC_ERR_OK)
                return false;
            findFarTransfersThroughRegisters(bytes, r.size, r.start, exits_);
        }
        codeOpen_ = true;
        return lib_.ctl(uc_, UC_CTL_WRITE(UC_CTL_UC_EXITS, 2), exits_.data(), exits_.size()) == UC_ERR_OK;
    }

    void watchRunPages()
    {
        const uint32_t unit = GuestMemory::watchUnit();
        for (uint32_t page : runPages_) {
            memory_.watchWrites(page * unit, unit);
            if (std::find(codePages_.begin(), codePages_.end(), page) == codePages_.end())
                codePages_.push_back(page);
        }
        runPages_.clear();
        lastPage_ = UINT32_MAX;
        writesSeen_ = memory_.writeLogEnd();  // the run's own stores, which the emulator followed
    }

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

    void stopRun(Stop why, uint32_t eip, NativeFault fault = NativeFault::None, uint32_t access = 0)
    {
        stop_ = why;
        stopEip_ = eip;
        fault_ = fault;
        accessAddress_ = access;
        lib_.emu_stop(uc_);
    }

    // Before every guest instruction: the instruction limit, the pages code
    // runs from, and the rules both engines follow (the emulator in ring 3
    // refuses most of what they refuse, but runs I/O, system calls, VEX and
    // descriptor-table reads, and loads any valid selector).
    static void onInstruction(uc_engine*, uint64_t address, uint32_t, void* self)
    {
        auto* engine = static_cast<UnicornEngine*>(self);
        auto eip = uint32_t(address);
        if (engine->translations_ >= translationBudget)
            return engine->stopRun(Stop::Renew, eip);
        if (engine->instructionLimit_ != 0 && engine->executed_ >= engine->instructionLimit_)
            return engine->stopRun(Stop::Limit, eip);
        ++engine->executed_;
        uint32_t page = eip / GuestMemory::watchUnit();
        if (page != engine->lastPage_) {
            engine->lastPage_ = page;
            engine->runPages_.push_back(page);
        }
        switch (engine->ruleAt(eip)) {
        case GuestRule::Runs:
        case GuestRule::SegmentRead: return;
        case GuestRule::Privileged: return engine->stopRun(Stop::Fault, eip, NativeFault::PrivilegedInstruction);
        case GuestRule::Invalid: return engine->stopRun(Stop::Fault, eip, NativeFault::InvalidInstruction);
        case GuestRule::SegmentLoad: return engine->loadSegment(eip);
        }
    }

    static void onTranslation(uc_engine*, uc_tb*, uc_tb*, void* self)
    {
        ++static_cast<UnicornEngine*>(self)->translations_;
    }

    bool decode(uint32_t eip, ZydisDecodedInstruction& insn, ZydisDecodedOperand* ops) const
    {
        uint32_t available = std::min<uint32_t>(memory_.committedFrom(eip), ZYDIS_MAX_INSTRUCTION_LENGTH);
        const uint8_t* bytes = memory_.hostPointer(eip, available);
        return bytes != nullptr && ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes, available, &insn, ops));
    }

    // The rule for the instruction at eip, remembered with its bytes so that
    // rewritten code is looked at again.
    GuestRule ruleAt(uint32_t eip)
    {
        struct Key {
            uint64_t low, high;
        } key{};
        const uint8_t* bytes = memory_.hostPointer(eip, sizeof key);
        CachedRule& slot = rules_[(eip ^ (eip >> 12)) % ruleCacheSize];
        if (bytes != nullptr) {
            std::memcpy(&key, bytes, sizeof key);
            if (slot.eip == eip && (key.low & slot.mask.low) == slot.bytes.low &&
                (key.high & slot.mask.high) == slot.bytes.high)
                return slot.rule;
        }
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        // Bytes that are no instruction to the guest processor, or cut off
        // by the end of memory (the emulator's own fault comes first then).
        bool decoded = decode(eip, insn, ops);
        GuestRule rule = decoded ? guestRule(insn, ops) : GuestRule::Invalid;
        if (bytes != nullptr) {
            uint32_t length = decoded ? insn.length : ZYDIS_MAX_INSTRUCTION_LENGTH;
            auto maskOf = [](uint32_t n) { return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1; };
            slot.eip = eip;
            slot.mask = {maskOf(length), maskOf(length > 8 ? length - 8 : 0)};
            slot.bytes = {key.low & slot.mask.low, key.high & slot.mask.high};
            slot.rule = rule;
        }
        return rule;
    }

    // Reads the guest's memory as the processor would for the instruction;
    // a fault names the first byte that is not there.
    bool readGuest(uint32_t eip, uint32_t address, uint32_t bytes, uint32_t& value)
    {
        value = 0;
        if (const uint8_t* p = memory_.hostPointer(address, bytes)) {
            std::memcpy(&value, p, bytes);
            return true;
        }
        uint32_t first = address;
        while (memory_.hostPointer(first, 1) != nullptr)
            ++first;
        stopRun(Stop::Fault, eip, NativeFault::ReadUnmapped, first);
        return false;
    }

    // MOV Sreg, POP Sreg, LDS and its kin: the selector the register holds
    // already is loaded by doing nothing more (the emulator's descriptor
    // table is empty); any other stops the run before the instruction.
    void loadSegment(uint32_t eip)
    {
        ZydisDecodedInstruction insn;
        ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
        if (!decode(eip, insn, ops))
            return stopRun(Stop::Fault, eip, NativeFault::InvalidInstruction);
        uint32_t regs[8];
        for (int i = 0; i < 8; ++i)
            lib_.reg_read(uc_, emulatorRegisters[i], regs + i);
        uint32_t size = insn.operand_width / 8, selector = 0, offset = 0, address = 0;
        const ZydisDecodedOperand& source = ops[1];  // after the segment register, or the far pointer's register
        if (insn.mnemonic != ZYDIS_MNEMONIC_POP && source.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            ZydisRegisterContext context{};
            for (int i = 0; i < 8; ++i) {
                context.values[guestRegisters32[i]] = regs[i];
                context.values[guestRegisters16[i]] = regs[i] & 0xFFFF;
            }
            ZyanU64 effective = 0;
            ZydisCalcAbsoluteAddressEx(&insn, &source, eip, &context, &effective);
            address = uint32_t(effective);
            if (insn.address_width == 16)
                address &= 0xFFFF;
        }
        switch (insn.mnemonic) {
        case ZYDIS_MNEMONIC_POP:
            // The whole stack slot is read, as the emulator reads it.
            if (!readGuest(eip, regs[4], size, selector))
                return;
            break;
        case ZYDIS_MNEMONIC_MOV:
            if (source.type == ZYDIS_OPERAND_TYPE_REGISTER)
                selector = regs[guestRegisterIndex(source.reg.value)];
            else if (!readGuest(eip, address, 2, selector))
                return;
            break;
        default:
            if (!readGuest(eip, address, size, offset) || !readGuest(eip, address + size, 2, selector))
                return;
            break;
        }
        if ((selector & 0xFFFF) != guestSelector(segmentOperand(insn, ops)))
            return stopRun(Stop::Fault, eip, NativeFault::PrivilegedInstruction);
        if (insn.mnemonic == ZYDIS_MNEMONIC_POP) {
            uint32_t esp = regs[4] + size;
            lib_.reg_write(uc_, UC_X86_REG_ESP, &esp);
        } else if (insn.mnemonic != ZYDIS_MNEMONIC_MOV) {
            int index = guestRegisterIndex(ops[0].reg.value);
            uint32_t value = size == 4 ? offset : (regs[index] & 0xFFFF0000u) | (offset & 0xFFFF);
            lib_.reg_write(uc_, emulatorRegisters[index], &value);
        }
        // Writing EIP from a hook makes the emulator go on from there.
        uint32_t next = eip + insn.length;
        lib_.reg_write(uc_, UC_X86_REG_EIP, &next);
    }

    static bool onBadAccess(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self)
    {
        auto* engine = static_cast<UnicornEngine*>(self);
        if (type == UC_MEM_FETCH_PROT && !engine->codeOpen_ && engine->memory_.committedFrom(uint32_t(address)) != 0) {
            engine->stopRun(Stop::Open, uint32_t(address));
            return false;
        }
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
        uint32_t tags = 0;
        lib_.reg_read(uc_, UC_X86_REG_FPTAG, &tags);
        lib_.context_restore(uc_, clean_);
        setRegisters(regs);
        setFpuState(fpu);
        lib_.reg_write(uc_, UC_X86_REG_FPTAG, &tags);
    }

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
        engine->lib_.emu_stop(uc);
    }

    static bool onInvalid(uc_engine*, void* self)
    {
        static_cast<UnicornEngine*>(self)->fault_ = NativeFault::InvalidInstruction;
        return false;
    }

    struct Bytes16 {
        uint64_t low = 0, high = 0;
    };
    struct CachedRule {
        uint32_t eip = 0;  // never code: the lowest 64 KiB are not memory
        GuestRule rule = GuestRule::Runs;
        Bytes16 mask, bytes;
    };

    const UnicornLibrary& lib_;
    GuestMemory& memory_;
    uc_engine* uc_ = nullptr;
    uc_context* clean_ = nullptr;  // the CPU as created, with no exception in flight
    ZydisDecoder decoder_{};
    std::vector<CachedRule> rules_;
    bool interrupted_ = false;
    bool mapFailed_ = false;
    NativeFault fault_ = NativeFault::None;
    uint32_t accessAddress_ = 0;
    uint64_t instructionLimit_ = 0;
    uint64_t executed_ = 0;
    Stop stop_ = Stop::None;
    uint32_t stopEip_ = 0;
    uint32_t translations_ = 0;     // since the emulator was made
    uint32_t lastPage_ = UINT32_MAX;
    std::vector<uint32_t> runPages_;   // pages code ran from in this call
    std::vector<uint32_t> codePages_;  // pages this emulator has translations from
    // Where a run stops: the sentinel first, then the far transfers through
    // registers that openCode found.
    std::vector<uint64_t> exits_;
    // Every committed region is executable: a fetch refused now is the
    // program's own fault, never a reason to look the code over again.
    bool codeOpen_ = false;
    uint64_t writesSeen_ = 0;          // position in guest memory's write log
};

}  // namespace

std::unique_ptr<NativeEngine> createUnicornEngine(GuestMemory& memory)
{
    const UnicornLibrary* library = unicornLibrary();
    if (library == nullptr)
        return nullptr;
    auto engine = std::make_unique<UnicornEngine>(*library, memory);
    if (!engine->open())
        return nullptr;
    return engine;
}

}  // namespace platform
