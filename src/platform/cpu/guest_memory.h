// The guest address space: everything a program can address (the program
// file, call frames, globals, strings, arrays, the native stack) lives in one
// 4 GiB host reservation whose byte offset is the guest address. Pages are
// committed only where something is allocated; the lowest 64 KiB are never
// committed, so small integers are never valid addresses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

using GuestAddr = uint32_t;

class GuestMemory {
public:
    static constexpr GuestAddr heapStart = 0x00010000;   // first allocatable byte
    static constexpr GuestAddr heapLimit = 0xF0000000;   // heap never grows past this
    static constexpr GuestAddr stackBottom = 0xFFC00000; // native stack, 3 MiB
    static constexpr GuestAddr stackTop = 0xFFF00000;    // first byte above the stack
    static constexpr GuestAddr sentinelAddress = 0xFFFFF000; // never mapped: return here leaves native code

    struct Region {
        GuestAddr start;
        uint32_t size;
    };
    // Called once for each newly committed region (heap growth, the stack).
    using CommitListener = std::function<void(const Region&, uint8_t* host)>;

    GuestMemory();
    ~GuestMemory();
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    // False when the host refused the reservation; nothing else works then.
    bool valid() const { return base_ != nullptr; }

    // malloc/realloc/free inside the arena. Blocks are 16-byte aligned; 0 means
    // out of memory (or a damaged heap). release(0) does nothing.
    GuestAddr allocate(uint32_t size);
    GuestAddr allocateZeroed(uint32_t size);
    // A zeroed block that starts on a page and has its pages to itself (no
    // other block's bytes or header share them): for code, so that writing
    // data never touches a page the write watch guards. Released as usual.
    GuestAddr allocatePages(uint32_t size);
    GuestAddr reallocate(GuestAddr block, uint32_t size);
    void release(GuestAddr block);
    // Usable size of a live block, 0 when the address is not a live block.
    uint32_t blockSize(GuestAddr block) const;

    // The one translation from guest to host: a host pointer when every byte
    // of [addr, addr + length) is committed, else null. Never dereference a
    // guest value any other way.
    uint8_t* hostPointer(GuestAddr addr, uint32_t length) const
    {
        uint64_t end = uint64_t(addr) + length;
        if (addr >= heapStart && end <= heapEnd_)
            return base_ + addr;
        if (addr >= stackBottom && end <= stackTop)
            return base_ + addr;
        return nullptr;
    }
    // Number of committed bytes from addr to the end of its region (0 if none).
    uint32_t committedFrom(GuestAddr addr) const;

    // Bounded reads and writes; false when the range is not committed.
    bool read32(GuestAddr addr, uint32_t& value) const;
    bool write32(GuestAddr addr, uint32_t value);

    // Length of the zero-terminated text at addr, stopping at the end of the
    // committed range; *terminated tells whether a zero was found.
    uint32_t textLength(GuestAddr addr, bool* terminated = nullptr) const;

    uint8_t* base() const { return base_; }
    std::vector<Region> committedRegions() const;
    void setCommitListener(CommitListener listener);

    // Write watch, for the engines' translations of guest code. A watched
    // page is read-only to everyone; the first write to it, from guest code
    // or from any code of the player's, faults, and the process's fault
    // handler (guest_faults.h) lifts the watch, notes the page in the write
    // log and lets the write go through. An engine watches the pages it
    // translated from and reads the log to forget what changed under it.
    static uint32_t watchUnit();  // bytes per watched page: the host's page size, at least 4 KiB
    // Watches every page touching [addr, addr + size); false when one of
    // them is not committed.
    bool watchWrites(GuestAddr addr, uint32_t size);
    bool watched(GuestAddr addr) const;
    // Position after the newest log entry; entries are numbered from 0.
    uint64_t writeLogEnd() const { return logEnd_.load(std::memory_order_acquire); }
    // The pages (their first address) whose watch was lifted from log entry
    // `from` on; false when the log has dropped some of them (too many
    // writes since): then anything may have changed.
    bool writtenSince(uint64_t from, std::vector<GuestAddr>& pages) const;
    // For the fault handler (async-signal-safe): if `host` lies in a watched
    // page of a live guest space, lifts that watch, logs it and returns true.
    static bool liftWatchAt(const void* host);

    // Statistics for tests and benchmarks.
    uint64_t bytesInUse() const { return inUse_; }
    GuestAddr heapEnd() const { return heapEnd_; }
    bool damaged() const { return damaged_; }

private:
    struct FreeLinks;
    bool growHeap(uint32_t atLeast);
    GuestAddr takeFree(uint32_t total);
    void insertFree(GuestAddr header);
    void unlinkFree(GuestAddr header);
    GuestAddr carve(GuestAddr header, uint32_t total);
    bool checkHeader(GuestAddr header) const;
    uint32_t* words(GuestAddr header) const { return reinterpret_cast<uint32_t*>(base_ + header); }

    uint8_t* base_ = nullptr;
    GuestAddr heapEnd_ = heapStart;   // end of the committed heap
    GuestAddr lastBlock_ = 0;          // header of the physically last heap block
    uint64_t inUse_ = 0;
    bool damaged_ = false;
    static constexpr int binCount = 96;
    GuestAddr bins_[binCount] = {};
    uint64_t binBits_[2] = {};
    std::vector<Region> regions_;
    CommitListener listener_;

    bool lift(uint32_t unit);
    bool committedRange(GuestAddr addr, uint32_t size) const;
    static constexpr uint32_t writeLogSize = 1024;
    uint8_t* watchState_ = nullptr;  // one byte per watch unit of the 4 GiB space: 1 while watched
    bool faultHandlerReady_ = false;
    std::atomic<uint64_t> logEnd_{0};
    std::atomic_flag logLock_ = ATOMIC_FLAG_INIT;
    std::atomic<uint32_t> writeLog_[writeLogSize] = {};
};

}  // namespace platform
