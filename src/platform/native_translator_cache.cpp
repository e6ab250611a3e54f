// The code cache and the bookkeeping around it: which guest block has which
// translation, the indirect-branch table, the map from host code back to
// guest instructions (for faults), chaining and flushing.
#if defined(__x86_64__)

#include <sys/mman.h>

#include <algorithm>

#include "platform/x86_translator/translator.h"

namespace platform::translator {

namespace {

// Far below the 2 GiB reach of a rel32 branch, so blocks and stubs can jump to each other
// directly.
constexpr size_t cacheBytes = 32u << 20;
constexpr size_t stubBytes = 4096;
// Room a block may need; below this the cache is flushed first.
constexpr size_t blockReserve = 256u << 10;
// This slot is reserved for the guest's return address; blockFor() must not overwrite it.
constexpr uint32_t sentinelSlot = GuestMemory::sentinelAddress & (lookupSize - 1);

}  // namespace

CodeCache::~CodeCache()
{
    if (begin_ != nullptr)
        munmap(begin_, size_t(end_ - begin_));
}

// The pages are writable and executable together because blocks are added, and their branches
// patched, in the same mapping the code runs from.
bool CodeCache::open(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    begin_ = static_cast<uint8_t*>(p);
    end_ = begin_ + bytes;
    permanentEnd = cursor = begin_;
    return true;
}

Translator::Translator(GuestMemory& memory, Context& context) : memory_(memory), context_(context) {}

// The order matters: the stubs need the cache, and the lookup table needs the stubs' addresses.
// The closing flush() fills in the sentinel's slot.
bool Translator::open()
{
    if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32)))
        return false;
    // The guest processor has none of these: F3 0F BC/BD are BSF/BSR, the
    // BND and CET encodings are the plain instructions or NOPs they were.
    for (ZydisDecoderMode mode : {ZYDIS_DECODER_MODE_MPX, ZYDIS_DECODER_MODE_CET, ZYDIS_DECODER_MODE_LZCNT,
                                  ZYDIS_DECODER_MODE_TZCNT, ZYDIS_DECODER_MODE_CLDEMOTE})
        ZydisDecoderEnableMode(&decoder_, mode, ZYAN_FALSE);
    if (!cache_.open(cacheBytes))
        return false;
    Emitter e(cache_.begin(), cache_.begin() + stubBytes);
    if (!writeStubs(e, stubs_))
        return false;
    // The whole stub area is made permanent, so flushing never overwrites it.
    cache_.permanentEnd = cache_.cursor = cache_.begin() + stubBytes;
    for (LookupEntry& entry : context_.lookup)
        entry = LookupEntry{reinterpret_cast<uint64_t>(stubs_.lookupMiss), 1, 0};
    flush();
    return true;
}

void Translator::setOptions(const TranslatorOptions& options)
{
    // Both options are built into translated code, so changing either makes the existing blocks
    // wrong.
    bool changed = options.countInstructions != options_.countInstructions ||
                   options.maxBlockInstructions != options_.maxBlockInstructions;
    options_ = options;
    if (changed)
        flush();
}

// Drops all translations at once. Blocks jump straight into each other and no record of these
// links is kept, so a single block could not be removed alone.
void Translator::flush()
{
    blocks_.clear();
    blockRanges_.clear();
    faultPoints_.clear();
    // Resets just the slots that were filled, which is cheaper than rewriting the whole table.
    for (uint32_t slot : usedLookupSlots_)
        context_.lookup[slot] = LookupEntry{reinterpret_cast<uint64_t>(stubs_.lookupMiss), 1, 0};
    usedLookupSlots_.clear();
    context_.lookup[sentinelSlot] = LookupEntry{reinterpret_cast<uint64_t>(stubs_.sentinelExit),
                                                uint32_t(0u - GuestMemory::sentinelAddress), 0};
    cache_.cursor = cache_.permanentEnd;
    // Host addresses obtained under an earlier generation are stale, as their bytes may be
    // overwritten.
    ++generation_;
}

// Returns true if a translated block overlapped the range and the cache was flushed.
bool Translator::forget(uint32_t start, uint32_t size)
{
    // Computed in 64 bits so that a range touching the top of the address space does not wrap:
    // 0xFFFFF000 plus 0x1000 gives 0x100000000, not 0.
    uint64_t end = uint64_t(start) + size;
    for (const Block& b : blockRanges_) {
        if (b.guestStart < end && b.guestEnd > start) {
            flush();
            return true;
        }
    }
    return false;
}

const uint8_t* Translator::findBlock(uint32_t eip) const
{
    // Most lookups are of blocks entered before: the indirect-branch table
    // answers them without hashing.
    const LookupEntry& entry = context_.lookup[eip & (lookupSize - 1)];
    // The sentinel's entry leads to a stub, not to a translation, so it must not be returned as a
    // block.
    if (entry.negatedEip == 0u - eip && entry.host != reinterpret_cast<uint64_t>(stubs_.sentinelExit))
        return reinterpret_cast<const uint8_t*>(entry.host);
    auto it = blocks_.find(eip);
    return it == blocks_.end() ? nullptr : it->second;
}

const uint8_t* Translator::blockFor(uint32_t eip)
{
    if (const uint8_t* host = findBlock(eip))
        return host;
    const uint8_t* host = translate(eip, options_.maxBlockInstructions, false);
    blocks_[eip] = host;
    uint32_t slot = eip & (lookupSize - 1);
    // Two blocks with the same low address bits share a slot and the newer one takes it; the older
    // is still found through blocks_.
    if (slot != sentinelSlot) {
        context_.lookup[slot] = LookupEntry{reinterpret_cast<uint64_t>(host), 0u - eip, 0};
        usedLookupSlots_.push_back(slot);
    }
    return host;
}

// The result is not registered, so ordinary execution never finds it and each step translates
// anew.
const uint8_t* Translator::singleStep(uint32_t eip) { return translate(eip, 1, true); }

// May flush the cache, so host addresses fetched earlier may not survive this call.
const uint8_t* Translator::translate(uint32_t eip, int maxInstructions, bool stepping)
{
    for (int attempt = 0;; ++attempt) {
        if (size_t(cache_.end() - cache_.cursor) < blockReserve)
            flush();
        uint8_t* start = cache_.cursor;
        // Remembered so that a failed attempt can take back the fault points it added.
        size_t points = faultPoints_.size();
        Emitter e(start, cache_.end());
        BlockBuilder builder(*this, e, eip, stepping);
        builder.build(maxInstructions);
        if (!builder.failed()) {
            cache_.cursor = e.here();
            if (!stepping)
                blockRanges_.push_back(Block{eip, builder.guestEnd()});
            return start;
        }
        faultPoints_.resize(points);
        flush();
        // The first failure may be due to a partly filled cache, so the block is tried once more
        // after the flush.
        if (attempt == 1)
            return faultBlock(eip);
    }
}

// A block that only reports a fault: for a block that did not fit even an
// empty cache (which no 64 instructions can do).
const uint8_t* Translator::faultBlock(uint32_t eip)
{
    uint8_t* start = cache_.cursor;
    Emitter e(start, cache_.end());
    faultPoints_.push_back(FaultPoint{uint32_t(start - cache_.begin()), eip, {noReg, noReg}, false});
    e.storeImm(at(contextReg, ctxFaultKind), uint32_t(NativeFault::Other));
    e.storeImm(at(contextReg, ctxFaultEip), eip);
    e.storeImm(at(contextReg, ctxAccessAddress), 0);
    e.jmp32(stubs_.faultExit);
    cache_.cursor = e.here();
    return start;
}

void Translator::chain(uint64_t site, const uint8_t* target)
{
    auto* field = reinterpret_cast<uint8_t*>(site);
    if (cache_.contains(field))
        Emitter::patchRel32(field, target);
}

// Finds the last point at or before host: with points at 5000, 5012 and 5030, address 5020 belongs
// to 5012. Returns null for addresses in the stubs or beyond the code written so far.
const FaultPoint* Translator::faultPointAt(const uint8_t* host) const
{
    if (host < cache_.permanentEnd || host >= cache_.cursor || faultPoints_.empty())
        return nullptr;
    uint32_t offset = uint32_t(host - cache_.begin());
    auto it = std::upper_bound(faultPoints_.begin(), faultPoints_.end(), offset,
                               [](uint32_t value, const FaultPoint& p) { return value < p.hostOffset; });
    if (it == faultPoints_.begin())
        return nullptr;
    return &*(it - 1);
}

}  // namespace platform::translator

#endif
