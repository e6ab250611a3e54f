// The code cache and the bookkeeping around it: which guest block has which
// translation, the indirect-branch table, the map from host code back to
// guest instructions (for faults), chaining, and forgetting translations
// when their guest code is written (the pages they came from are watched).
#if defined(__x86_64__)

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

namespace {

constexpr size_t cacheBytes = 32u << 20;
constexpr size_t stubBytes = 4096;
// Room a block may need; below this the cache is flushed first.
constexpr size_t blockReserve = 256u << 10;
// Writes to a page of translated code before its blocks check themselves.
constexpr uint32_t checkedAfterWrites = 4;
constexpr uint32_t sentinelSlot = GuestMemory::sentinelAddress & (lookupSize - 1);

}  // namespace

CodeCache::~CodeCache()
{
    if (begin_ != nullptr)
        munmap(begin_, size_t(end_ - begin_));
}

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
    cache_.permanentEnd = cache_.cursor = cache_.begin() + stubBytes;
    for (LookupEntry& entry : context_.lookup)
        entry = LookupEntry{reinterpret_cast<uint64_t>(stubs_.lookupMiss), 1, 0};
    flush();
    writesSeen_ = memory_.writeLogEnd();
    return true;
}

void Translator::setOptions(const TranslatorOptions& options)
{
    bool changed = options.countInstructions != options_.countInstructions ||
                   options.maxBlockInstructions != options_.maxBlockInstructions;
    options_ = options;
    if (changed)
        flush();
}

void Translator::flush()
{
    blocks_.clear();
    pages_.clear();
    ranges_.clear();
    faultPoints_.clear();
    for (uint32_t slot : usedLookupSlots_)
        context_.lookup[slot] = LookupEntry{reinterpret_cast<uint64_t>(stubs_.lookupMiss), 1, 0};
    usedLookupSlots_.clear();
    context_.lookup[sentinelSlot] = LookupEntry{reinterpret_cast<uint64_t>(stubs_.sentinelExit),
                                                uint32_t(0u - GuestMemory::sentinelAddress), 0};
    cache_.cursor = cache_.permanentEnd;
    ++generation_;
}

bool Translator::forget(uint32_t start, uint32_t size)
{
    uint64_t end = uint64_t(start) + size;
    for (const auto& [eip, b] : blocks_) {
        if (eip < end && b.guestEnd > start) {
            flush();
            return true;
        }
    }
    return false;
}

void Translator::forgetWrittenCode()
{
    uint64_t end = memory_.writeLogEnd();
    if (end == writesSeen_)
        return;
    std::vector<GuestAddr> pages;
    if (memory_.writtenSince(writesSeen_, pages)) {
        for (GuestAddr page : pages)
            forgetPage(page / GuestMemory::watchUnit());
    } else {
        flush();
    }
    writesSeen_ = end;
}

void Translator::forgetPage(uint32_t page)
{
    auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    std::vector<uint32_t> starts = std::move(it->second.blocks);
    it->second.blocks.clear();
    if (++it->second.writes >= checkedAfterWrites)
        it->second.checked = true;
    const uint64_t unit = GuestMemory::watchUnit();
    for (uint32_t eip : starts) {
        // A block spanning two pages is listed under both; a block made
        // since may start at the same address and lie elsewhere.
        auto b = blocks_.find(eip);
        if (b != blocks_.end() && eip < (page + 1) * unit && b->second.guestEnd > page * unit)
            forgetBlock(eip);
    }
}

bool Translator::pageChecked(uint32_t page) const
{
    auto it = pages_.find(page);
    return it != pages_.end() && it->second.checked;
}

// The block's code stays in the cache (nothing enters it any more) until
// the next flush reuses the space.
void Translator::forgetBlock(uint32_t eip)
{
    auto it = blocks_.find(eip);
    if (it == blocks_.end())
        return;
    for (auto [site, exit] : it->second.incoming)
        Emitter::patchRel32(site, exit);
    LookupEntry& entry = context_.lookup[eip & (lookupSize - 1)];
    if (entry.negatedEip == 0u - eip && entry.host == reinterpret_cast<uint64_t>(it->second.host))
        entry = LookupEntry{reinterpret_cast<uint64_t>(stubs_.lookupMiss), 1, 0};
    blocks_.erase(it);
}

const uint8_t* Translator::findBlock(uint32_t eip) const
{
    // Most lookups are of blocks entered before: the indirect-branch table
    // answers them without hashing.
    const LookupEntry& entry = context_.lookup[eip & (lookupSize - 1)];
    if (entry.negatedEip == 0u - eip && entry.host != reinterpret_cast<uint64_t>(stubs_.sentinelExit))
        return reinterpret_cast<const uint8_t*>(entry.host);
    auto it = blocks_.find(eip);
    return it == blocks_.end() ? nullptr : it->second.host;
}

const uint8_t* Translator::blockFor(uint32_t eip)
{
    if (const uint8_t* host = findBlock(eip))
        return host;
    uint32_t end = eip + 1;
    const uint8_t* host = translate(eip, options_.maxBlockInstructions, false, &end);
    // Writes to the block's bytes must reach us: its pages become read-only
    // (but for pages whose blocks check themselves).
    const uint64_t unit = GuestMemory::watchUnit();
    for (uint64_t page = eip / unit; page <= (uint64_t(end) - 1) / unit; ++page) {
        Page& p = pages_[uint32_t(page)];
        p.blocks.push_back(eip);
        if (!p.checked)
            memory_.watchWrites(uint32_t(page * unit), uint32_t(unit));
    }
    blocks_[eip] = Block{end, host, {}};
    uint32_t slot = eip & (lookupSize - 1);
    if (slot != sentinelSlot) {
        context_.lookup[slot] = LookupEntry{reinterpret_cast<uint64_t>(host), 0u - eip, 0};
        usedLookupSlots_.push_back(slot);
    }
    return host;
}

const uint8_t* Translator::singleStep(uint32_t eip) { return translate(eip, 1, true); }

const uint8_t* Translator::translate(uint32_t eip, int maxInstructions, bool stepping, uint32_t* guestEnd)
{
    for (int attempt = 0;; ++attempt) {
        if (size_t(cache_.end() - cache_.cursor) < blockReserve)
            flush();
        uint8_t* start = cache_.cursor;
        size_t points = faultPoints_.size();
        Emitter e(start, cache_.end());
        BlockBuilder builder(*this, e, eip, stepping);
        builder.build(maxInstructions);
        if (!builder.failed()) {
            cache_.cursor = e.here();
            if (!stepping)
                ranges_.push_back({eip, builder.guestEnd()});
            if (guestEnd != nullptr)
                *guestEnd = std::max(builder.guestEnd(), eip + 1);
            return builder.entry();
        }
        faultPoints_.resize(points);
        flush();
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

void Translator::chain(uint64_t site, uint32_t target)
{
    auto* field = reinterpret_cast<uint8_t*>(site);
    if (!cache_.contains(field))
        return;
    int32_t rel;
    std::memcpy(&rel, field, 4);
    link(field, field + 4 + rel, target);
}

// Points `site` (whose branch now goes to `exit`) at the block of `target`.
void Translator::link(uint8_t* site, const uint8_t* exit, uint32_t target)
{
    auto it = blocks_.find(target);
    if (it == blocks_.end())
        return;
    Emitter::patchRel32(site, it->second.host);
    it->second.incoming.push_back({site, exit});
}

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
