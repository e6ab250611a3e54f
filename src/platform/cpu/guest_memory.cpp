#include "platform/cpu/guest_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/cpu/guest_faults.h"

namespace platform {

// Heap blocks carry a 16-byte header in front of the payload:
//   word 0: total size of the block in bytes (header included, a multiple of 16),
//           bit 0 set while the block is in use
//   word 1: total size of the physically previous block (0 for the first)
//   word 2: next free block (free) or usedMark (in use)
//   word 3: previous free block (free) or the requested size (in use)
// Guest code can scribble over headers, so every header is checked before it
// is trusted; a bad one marks the heap damaged and the call fails.
namespace {
constexpr uint32_t headerSize = 16;
constexpr uint32_t minBlock = 32;
constexpr uint32_t usedBit = 1;
constexpr uint32_t usedMark = 0xA110C8EDu;
constexpr uint64_t reservation = uint64_t(1) << 32;
constexpr uint32_t growStep = 1u << 20;
constexpr uint32_t pageSize = 4096;

uint32_t roundUp(uint64_t value, uint32_t unit) { return uint32_t((value + unit - 1) / unit * unit); }

// Guest spaces alive in the process, for the fault handler: it must find the
// one a faulting address belongs to without taking a lock.
constexpr int maxLiveSpaces = 32;
std::atomic<GuestMemory*> liveSpaces[maxLiveSpaces];

// Watch-state bits: the page is read-only now; its unit is in `watchedUnits_`.
constexpr uint8_t watchOn = 1;

int binOf(uint32_t total)
{
    uint32_t units = total / 16;
    if (units < 66)
        return int(units) - 2;
    return 64 + (std::bit_width(units) - 1 - 6);
}
}  // namespace

GuestMemory::GuestMemory()
{
    void* p = mmap(nullptr, reservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return;
    base_ = static_cast<uint8_t*>(p);
    if (mprotect(base_ + stackBottom, stackTop - stackBottom, PROT_READ | PROT_WRITE) != 0) {
        munmap(base_, reservation);
        base_ = nullptr;
        return;
    }
    regions_.push_back({stackBottom, stackTop - stackBottom});
    size_t units = size_t(reservation / watchUnit());
    void* state = mmap(nullptr, units, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (state != MAP_FAILED)
        watchState_ = static_cast<uint8_t*>(state);
    for (std::atomic<GuestMemory*>& slot : liveSpaces) {
        GuestMemory* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this))
            break;
    }
}

GuestMemory::~GuestMemory()
{
    for (std::atomic<GuestMemory*>& slot : liveSpaces) {
        GuestMemory* self = this;
        if (slot.compare_exchange_strong(self, nullptr))
            break;
    }
    if (watchState_ != nullptr)
        munmap(watchState_, size_t(reservation / watchUnit()));
    if (base_ != nullptr)
        munmap(base_, reservation);
}

uint32_t GuestMemory::watchUnit()
{
    static const uint32_t unit = std::max<uint32_t>(pageSize, uint32_t(sysconf(_SC_PAGESIZE)));
    return unit;
}

bool GuestMemory::committedRange(GuestAddr addr, uint32_t size) const
{
    uint64_t end = uint64_t(addr) + size;
    return (addr >= heapStart && end <= heapEnd_) || (addr >= stackBottom && end <= stackTop);
}

bool GuestMemory::watchWrites(GuestAddr addr, uint32_t size)
{
    if (watchState_ == nullptr || size == 0)
        return false;
    const uint32_t unit = watchUnit();
    uint64_t first = addr / unit, last = (uint64_t(addr) + size - 1) / unit;
    if (!committedRange(GuestAddr(first * unit), uint32_t((last - first + 1) * unit)))
        return false;
    if (!faultHandlerReady_ && !installGuestFaultHandler())
        return false;
    faultHandlerReady_ = true;
    for (uint64_t u = first; u <= last; ++u) {
        std::atomic_ref<uint8_t> state(watchState_[u]);
        if (state.load(std::memory_order_acquire) & watchOn)
            continue;
        // Marked before the page turns read-only: a write that faults in
        // between finds the mark and is let through.
        state.store(watchOn, std::memory_order_release);
        if (mprotect(base_ + u * unit, unit, PROT_READ) != 0) {
            state.store(0, std::memory_order_release);
            return false;
        }
    }
    return true;
}

bool GuestMemory::watched(GuestAddr addr) const
{
    if (watchState_ == nullptr)
        return false;
    std::atomic_ref<uint8_t> state(watchState_[addr / watchUnit()]);
    return (state.load(std::memory_order_acquire) & watchOn) != 0;
}

bool GuestMemory::writtenSince(uint64_t from, std::vector<GuestAddr>& pages) const
{
    uint64_t end = writeLogEnd();
    if (from > end || end - from > writeLogSize)
        return false;
    for (uint64_t i = from; i < end; ++i)
        pages.push_back(GuestAddr(uint64_t(writeLog_[i % writeLogSize].load(std::memory_order_relaxed)) * watchUnit()));
    return true;
}

// The page becomes writable before the mark goes, so that a write racing
// with this one (another thread) that finds no mark can simply retry.
bool GuestMemory::lift(uint32_t unit)
{
    std::atomic_ref<uint8_t> state(watchState_[unit]);
    if ((state.load(std::memory_order_acquire) & watchOn) == 0)
        return committedRange(GuestAddr(uint64_t(unit) * watchUnit()), watchUnit());
    if (mprotect(base_ + uint64_t(unit) * watchUnit(), watchUnit(), PROT_READ | PROT_WRITE) != 0)
        return false;
    if (state.exchange(0, std::memory_order_acq_rel) & watchOn) {
        // Another thread may be logging at the same moment; the holder never
        // faults while it holds the lock, so waiting here cannot deadlock.
        while (logLock_.test_and_set(std::memory_order_acquire)) {
        }
        uint64_t slot = logEnd_.load(std::memory_order_relaxed);
        writeLog_[slot % writeLogSize].store(unit, std::memory_order_relaxed);
        logEnd_.store(slot + 1, std::memory_order_release);
        logLock_.clear(std::memory_order_release);
    }
    return true;
}

bool GuestMemory::liftWatchAt(const void* host)
{
    auto* p = static_cast<const uint8_t*>(host);
    for (std::atomic<GuestMemory*>& slot : liveSpaces) {
        GuestMemory* m = slot.load(std::memory_order_acquire);
        if (m == nullptr || m->watchState_ == nullptr || p < m->base_ || uint64_t(p - m->base_) >= reservation)
            continue;
        return m->lift(uint32_t(uint64_t(p - m->base_) / watchUnit()));
    }
    return false;
}

void GuestMemory::setCommitListener(CommitListener listener)
{
    listener_ = std::move(listener);
    if (listener_)
        for (const Region& r : regions_)
            listener_(r, base_ + r.start);
}

std::vector<GuestMemory::Region> GuestMemory::committedRegions() const { return regions_; }

uint32_t GuestMemory::committedFrom(GuestAddr addr) const
{
    if (addr >= heapStart && addr < heapEnd_)
        return heapEnd_ - addr;
    if (addr >= stackBottom && addr < stackTop)
        return stackTop - addr;
    return 0;
}

bool GuestMemory::read32(GuestAddr addr, uint32_t& value) const
{
    const uint8_t* p = hostPointer(addr, 4);
    if (p == nullptr)
        return false;
    std::memcpy(&value, p, 4);
    return true;
}

bool GuestMemory::write32(GuestAddr addr, uint32_t value)
{
    uint8_t* p = hostPointer(addr, 4);
    if (p == nullptr)
        return false;
    std::memcpy(p, &value, 4);
    return true;
}

uint32_t GuestMemory::textLength(GuestAddr addr, bool* terminated) const
{
    uint32_t room = committedFrom(addr);
    const void* zero = room ? std::memchr(base_ + addr, 0, room) : nullptr;
    if (terminated != nullptr)
        *terminated = zero != nullptr;
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - (base_ + addr)) : room;
}

bool GuestMemory::checkHeader(GuestAddr header) const
{
    if (header < heapStart || header % 16 != 0 || uint64_t(header) + minBlock > heapEnd_)
        return false;
    uint32_t size = words(header)[0] & ~usedBit;
    return size >= minBlock && size % 16 == 0 && uint64_t(header) + size <= heapEnd_;
}

bool GuestMemory::growHeap(uint32_t atLeast)
{
    uint64_t current = heapEnd_ - heapStart;
    uint64_t want = std::max<uint64_t>({atLeast, growStep, current / 4});
    want = roundUp(want, 64 * 1024);
    if (heapEnd_ + want > heapLimit) {
        want = roundUp(atLeast, pageSize);
        if (heapEnd_ + want > heapLimit)
            return false;
    }
    if (lastBlock_ != 0 && !checkHeader(lastBlock_)) {
        damaged_ = true;
        return false;
    }
    if (mprotect(base_ + heapEnd_, want, PROT_READ | PROT_WRITE) != 0)
        return false;
    Region region{heapEnd_, uint32_t(want)};
    regions_.push_back(region);
    if (listener_)
        listener_(region, base_ + region.start);

    // The new space becomes one free block, merged with a free last block.
    GuestAddr header = heapEnd_;
    uint32_t size = uint32_t(want);
    uint32_t prevSize = lastBlock_ ? (words(lastBlock_)[0] & ~usedBit) : 0;
    heapEnd_ += uint32_t(want);
    if (lastBlock_ != 0 && (words(lastBlock_)[0] & usedBit) == 0) {
        unlinkFree(lastBlock_);
        if (damaged_)
            return false;
        header = lastBlock_;
        size += prevSize;
        prevSize = words(lastBlock_)[1];
    }
    uint32_t* w = words(header);
    w[0] = size;
    w[1] = prevSize;
    lastBlock_ = header;
    insertFree(header);
    return true;
}

void GuestMemory::insertFree(GuestAddr header)
{
    uint32_t* w = words(header);
    int bin = binOf(w[0] & ~usedBit);
    w[2] = bins_[bin];
    w[3] = 0;
    if (bins_[bin] != 0)
        words(bins_[bin])[3] = header;
    bins_[bin] = header;
    binBits_[bin / 64] |= uint64_t(1) << (bin % 64);
}

// Marks the heap damaged instead when the block's links do not lead to free
// blocks that link back to it: the links sit in guest-writable memory, and
// following a scribbled one would write anywhere in the reservation.
void GuestMemory::unlinkFree(GuestAddr header)
{
    uint32_t* w = words(header);
    int bin = binOf(w[0] & ~usedBit);
    GuestAddr next = w[2], prev = w[3];
    auto linksBack = [&](GuestAddr other, int word) {
        return checkHeader(other) && (words(other)[0] & usedBit) == 0 && words(other)[word] == header;
    };
    bool prevOk = prev == 0 ? bins_[bin] == header : linksBack(prev, 2);
    bool nextOk = next == 0 || linksBack(next, 3);
    if (!prevOk || !nextOk) {
        damaged_ = true;
        return;
    }
    if (prev != 0)
        words(prev)[2] = next;
    else
        bins_[bin] = next;
    if (next != 0)
        words(next)[3] = prev;
    if (bins_[bin] == 0)
        binBits_[bin / 64] &= ~(uint64_t(1) << (bin % 64));
}

// Finds a free block of at least `total` bytes and unlinks it; 0 if none.
GuestAddr GuestMemory::takeFree(uint32_t total)
{
    int bin = binOf(total);
    if (bin >= 64) {
        // Size-range bins hold mixed sizes: first fit inside the bin.
        for (GuestAddr h = bins_[bin]; h != 0; h = words(h)[2]) {
            if (!checkHeader(h)) {
                damaged_ = true;
                return 0;
            }
            if ((words(h)[0] & ~usedBit) >= total) {
                unlinkFree(h);
                return damaged_ ? 0 : h;
            }
        }
        ++bin;
    }
    // Any block of a higher bin fits.
    for (int word = bin / 64; word < 2; ++word) {
        uint64_t bits = binBits_[word];
        if (word == bin / 64)
            bits &= bin % 64 == 0 ? ~uint64_t(0) : ~((uint64_t(1) << (bin % 64)) - 1);
        if (bits == 0)
            continue;
        GuestAddr h = bins_[word * 64 + std::countr_zero(bits)];
        if (!checkHeader(h)) {
            damaged_ = true;
            return 0;
        }
        unlinkFree(h);
        return damaged_ ? 0 : h;
    }
    return 0;
}

// Marks the free block at `header` used with `total` bytes, returning the
// remainder to the free lists when it is big enough to be a block.
GuestAddr GuestMemory::carve(GuestAddr header, uint32_t total)
{
    uint32_t* w = words(header);
    uint32_t size = w[0] & ~usedBit;
    if (size - total >= minBlock) {
        GuestAddr rest = header + total;
        uint32_t* r = words(rest);
        r[0] = size - total;
        r[1] = total;
        GuestAddr after = rest + (size - total);
        if (after < heapEnd_)
            words(after)[1] = size - total;
        else
            lastBlock_ = rest;
        insertFree(rest);
        size = total;
    }
    w[0] = size | usedBit;
    w[2] = usedMark;
    inUse_ += size;
    return header + headerSize;
}

GuestAddr GuestMemory::allocate(uint32_t size)
{
    if (base_ == nullptr || damaged_ || size > heapLimit - heapStart - 2 * headerSize)
        return 0;
    uint32_t total = std::max(minBlock, roundUp(uint64_t(size) + headerSize, 16));
    GuestAddr header = takeFree(total);
    if (header == 0) {
        if (damaged_ || !growHeap(total))
            return 0;
        header = takeFree(total);
        if (header == 0)
            return 0;
    }
    GuestAddr block = carve(header, total);
    words(header)[3] = size;
    return block;
}

GuestAddr GuestMemory::allocatePages(uint32_t size)
{
    const uint32_t unit = watchUnit();
    if (base_ == nullptr || damaged_ || size == 0 || size > heapLimit - heapStart - 4 * unit)
        return 0;
    // The payload covers whole pages from a page start: the header lies in
    // the page before, the next block starts on the page after.
    uint32_t total = roundUp(size, unit) + headerSize;
    uint32_t room = total + unit + minBlock;  // enough to slide the start onto a page
    GuestAddr header = takeFree(room);
    if (header == 0) {
        if (damaged_ || !growHeap(room))
            return 0;
        header = takeFree(room);
        if (header == 0)
            return 0;
    }
    uint32_t whole = words(header)[0] & ~usedBit;
    GuestAddr start = roundUp(uint64_t(header) + headerSize, unit) - headerSize;
    if (start != header && start - header < minBlock)
        start += unit;
    if (start != header) {
        // The part in front becomes a free block of its own.
        uint32_t front = start - header;
        uint32_t* w = words(start);
        w[0] = whole - front;
        w[1] = front;
        GuestAddr after = header + whole;
        if (after < heapEnd_)
            words(after)[1] = whole - front;
        else
            lastBlock_ = start;
        words(header)[0] = front;
        insertFree(header);
        header = start;
    }
    GuestAddr block = carve(header, total);
    words(header)[3] = size;
    std::memset(base_ + block, 0, total - headerSize);
    return block;
}

GuestAddr GuestMemory::allocateZeroed(uint32_t size)
{
    GuestAddr block = allocate(size);
    if (block != 0)
        std::memset(base_ + block, 0, size);
    return block;
}

uint32_t GuestMemory::blockSize(GuestAddr block) const
{
    GuestAddr header = block - headerSize;
    if (block < heapStart + headerSize || !checkHeader(header))
        return 0;
    const uint32_t* w = words(header);
    if ((w[0] & usedBit) == 0 || w[2] != usedMark)
        return 0;
    return (w[0] & ~usedBit) - headerSize;
}

void GuestMemory::release(GuestAddr block)
{
    if (block == 0 || damaged_)
        return;
    if (blockSize(block) == 0) {
        damaged_ = true;  // not a live block: a double free or a stray address
        return;
    }
    GuestAddr header = block - headerSize;
    uint32_t size = words(header)[0] & ~usedBit;
    inUse_ -= size;
    words(header)[0] = size;

    // Each neighbour must agree with the block about the size between them;
    // a scribbled size would otherwise merge live blocks into free space.
    GuestAddr next = header + size;
    if (next < heapEnd_) {
        if (!checkHeader(next) || words(next)[1] != size) {
            damaged_ = true;
            return;
        }
        uint32_t nextWord = words(next)[0];
        if ((nextWord & usedBit) == 0) {
            unlinkFree(next);
            if (damaged_)
                return;
            size += nextWord;
            if (next == lastBlock_)
                lastBlock_ = header;
        }
    }
    uint32_t prevSize = words(header)[1];
    if (prevSize != 0) {
        GuestAddr prev = header - prevSize;
        if (!checkHeader(prev) || (words(prev)[0] & ~usedBit) != prevSize) {
            damaged_ = true;
            return;
        }
        if ((words(prev)[0] & usedBit) == 0) {
            unlinkFree(prev);
            if (damaged_)
                return;
            if (header == lastBlock_)
                lastBlock_ = prev;
            header = prev;
            size += prevSize;
        }
    }
    words(header)[0] = size;
    GuestAddr after = header + size;
    if (after < heapEnd_)
        words(after)[1] = size;
    insertFree(header);
}

GuestAddr GuestMemory::reallocate(GuestAddr block, uint32_t size)
{
    if (block == 0)
        return allocate(size);
    if (base_ == nullptr || damaged_ || size > heapLimit - heapStart - 2 * headerSize)
        return 0;
    uint32_t have = blockSize(block);
    if (have == 0) {
        damaged_ = true;
        return 0;
    }
    GuestAddr header = block - headerSize;
    uint32_t total = std::max(minBlock, roundUp(uint64_t(size) + headerSize, 16));
    uint32_t current = have + headerSize;
    if (total <= current) {
        if (current - total >= minBlock) {
            // Give the tail back, so that shrinking a large array frees its
            // memory: it becomes a block of its own and is released, which
            // merges it with a free block behind it.
            GuestAddr tail = header + total;
            uint32_t* t = words(tail);
            t[0] = (current - total) | usedBit;
            t[1] = total;
            t[2] = usedMark;
            t[3] = 0;
            GuestAddr after = tail + (current - total);
            if (after < heapEnd_)
                words(after)[1] = current - total;
            else
                lastBlock_ = tail;
            words(header)[0] = total | usedBit;
            release(tail + headerSize);
        }
        words(header)[3] = size;
        return damaged_ ? 0 : block;
    }
    // Grow in place when the physically next block is free and large enough.
    GuestAddr next = header + current;
    if (next < heapEnd_ && checkHeader(next) && words(next)[1] == current && (words(next)[0] & usedBit) == 0 &&
        current + words(next)[0] >= total) {
        uint32_t merged = current + words(next)[0];
        unlinkFree(next);
        if (damaged_)
            return 0;
        if (next == lastBlock_)
            lastBlock_ = header;
        inUse_ -= current;
        words(header)[0] = merged;  // temporarily free-shaped for carve
        GuestAddr after = header + merged;
        if (after < heapEnd_)
            words(after)[1] = merged;
        carve(header, total);
        words(header)[3] = size;
        return block;
    }
    GuestAddr moved = allocate(size);
    if (moved == 0)
        return 0;
    std::memcpy(base_ + moved, base_ + block, have);
    release(block);
    return moved;
}

}  // namespace platform
