// The guest heap: malloc/realloc/free inside the 4 GiB reservation, its
// bounds-checked translation, and how it survives bad frees and scribbles.
#include "platform/cpu/guest_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::GuestAddr;
using platform::GuestMemory;

constexpr uint32_t headerBytes = 16;  // what each block costs in front of its payload
constexpr uint32_t mib = 1u << 20;

// A pattern that depends on the block's seed and on each word's position, so
// bytes copied from another block or from another offset show up.
uint32_t patternWord(uint32_t seed, uint32_t wordIndex) { return (seed + wordIndex) * 0x9E3779B1u; }

void fillPattern(GuestMemory& mem, GuestAddr block, uint32_t size, uint32_t seed)
{
    uint8_t* p = mem.hostPointer(block, size);
    ASSERT_NE(p, nullptr);
    uint32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        uint32_t word = patternWord(seed, i / 4);
        std::memcpy(p + i, &word, 4);
    }
    uint32_t word = patternWord(seed, i / 4);
    std::memcpy(p + i, &word, size - i);
}

// Offset of the first word in [from, to) that differs from the pattern of a
// block of `size` bytes, or `size` if none. `from` is a multiple of 4.
uint32_t firstPatternMismatch(const GuestMemory& mem, GuestAddr block, uint32_t size, uint32_t seed,
                              uint32_t from = 0, uint32_t to = UINT32_MAX)
{
    const uint8_t* p = mem.hostPointer(block, size);
    if (p == nullptr)
        return 0;
    to = std::min(to, size);
    uint32_t i = from;
    for (; i + 4 <= to; i += 4) {
        uint32_t got;
        std::memcpy(&got, p + i, 4);
        if (got != patternWord(seed, i / 4))
            return i;
    }
    if (i < to) {
        uint32_t word = patternWord(seed, i / 4);
        if (std::memcmp(p + i, &word, to - i) != 0)
            return i;
    }
    return size;
}

class GuestMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mem.valid()); }
    GuestMemory mem;
};

TEST_F(GuestMemoryTest, BlocksAreAlignedSizedAndDisjoint)
{
    const uint32_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 100, 1000, 1024, 1025, 4096, 65536, mib, 3 * mib + 5};
    std::vector<std::pair<GuestAddr, uint32_t>> blocks;
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        GuestAddr block = mem.allocate(size);
        ASSERT_NE(block, 0u);
        EXPECT_EQ(block % 16, 0u);
        EXPECT_GE(block, GuestMemory::heapStart + headerBytes);
        EXPECT_GE(mem.blockSize(block), size);
        EXPECT_NE(mem.hostPointer(block, std::max(size, 1u)), nullptr);
        blocks.push_back({block, std::max(mem.blockSize(block), 1u)});
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second + headerBytes, blocks[i].first) << "blocks overlap";
    EXPECT_FALSE(mem.damaged());
}

TEST_F(GuestMemoryTest, RequestsBeyondTheArenaFailWithoutDamage)
{
    ASSERT_NE(mem.allocate(mib), 0u);
    // The last one passes the size check but no longer fits below the limit.
    const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFF0u, GuestMemory::heapLimit, 0xEFFF0000u, 0xEFFE0000u};
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(mem.allocate(size), 0u);
        EXPECT_EQ(mem.allocateZeroed(size), 0u);
    }
    EXPECT_FALSE(mem.damaged());
    EXPECT_NE(mem.allocate(100), 0u);
}

TEST_F(GuestMemoryTest, AllocateZeroedClearsRecycledMemory)
{
    // Dirty a stretch of the heap, give it back, and ask for it again.
    std::vector<GuestAddr> dirty;
    for (int i = 0; i < 64; ++i) {
        GuestAddr block = mem.allocate(1000 + i * 16);
        ASSERT_NE(block, 0u);
        std::memset(mem.hostPointer(block, 1000), 0xAB, 1000);
        dirty.push_back(block);
    }
    for (GuestAddr block : dirty)
        mem.release(block);
    for (uint32_t size : {1u, 999u, 4000u, 60000u}) {
        GuestAddr block = mem.allocateZeroed(size);
        ASSERT_NE(block, 0u);
        const uint8_t* p = mem.hostPointer(block, size);
        EXPECT_TRUE(std::all_of(p, p + size, [](uint8_t b) { return b == 0; })) << size;
    }
}

TEST_F(GuestMemoryTest, ReallocateKeepsContents)
{
    // Grows in place when the space after the block is free.
    GuestAddr a = mem.allocate(100);
    ASSERT_NE(a, 0u);
    fillPattern(mem, a, 100, 1);
    GuestAddr grown = mem.reallocate(a, 5000);
    EXPECT_EQ(grown, a);
    EXPECT_GE(mem.blockSize(grown), 5000u);
    EXPECT_EQ(firstPatternMismatch(mem, grown, 100, 1), 100u);

    // Moves when a live block sits right behind it.
    GuestAddr b = mem.allocate(200);
    ASSERT_NE(b, 0u);
    fillPattern(mem, b, 200, 2);
    fillPattern(mem, grown, 5000, 3);
    GuestAddr moved = mem.reallocate(grown, 20000);
    ASSERT_NE(moved, 0u);
    EXPECT_NE(moved, grown);
    EXPECT_EQ(moved % 16, 0u);
    EXPECT_EQ(firstPatternMismatch(mem, moved, 5000, 3), 5000u);
    EXPECT_EQ(firstPatternMismatch(mem, b, 200, 2), 200u);
    EXPECT_EQ(mem.blockSize(grown), 0u) << "the old place is no longer a live block";

    // Shrinks in place, keeping the front.
    GuestAddr shrunk = mem.reallocate(moved, 10);
    EXPECT_EQ(shrunk, moved);
    EXPECT_EQ(firstPatternMismatch(mem, shrunk, 10, 3), 10u);

    // A null block is a fresh allocation.
    GuestAddr fresh = mem.reallocate(0, 64);
    EXPECT_NE(fresh, 0u);
    EXPECT_GE(mem.blockSize(fresh), 64u);
    EXPECT_FALSE(mem.damaged());
}

TEST_F(GuestMemoryTest, ShrinkingGivesTheTailBack)
{
    GuestAddr big = mem.allocate(8 * mib);
    ASSERT_NE(big, 0u);
    uint64_t before = mem.bytesInUse();
    GuestAddr small = mem.reallocate(big, 1000);
    ASSERT_EQ(small, big);
    EXPECT_LT(mem.bytesInUse(), before - 7 * mib);
    // The tail is free space again: a block of nearly that size fits behind
    // the shrunk one without the heap growing.
    GuestAddr end = mem.heapEnd();
    GuestAddr next = mem.allocate(7 * mib);
    EXPECT_GT(next, small);
    EXPECT_LT(next, small + 8 * mib);
    EXPECT_EQ(mem.heapEnd(), end);
}

TEST_F(GuestMemoryTest, ReleaseCoalescesNeighbours)
{
    // Fill the first stretch of the heap with 4 KiB blocks, free them in an
    // order that leaves islands until the last one, then ask for all of it.
    std::vector<GuestAddr> blocks;
    for (int i = 0; i < 200; ++i) {
        GuestAddr block = mem.allocate(4096 - headerBytes);
        ASSERT_NE(block, 0u);
        blocks.push_back(block);
    }
    GuestAddr end = mem.heapEnd();
    for (size_t i = 0; i < blocks.size(); i += 2)
        mem.release(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2)
        mem.release(blocks[i]);
    EXPECT_EQ(mem.bytesInUse(), 0u);

    GuestAddr whole = mem.allocate(200 * 4096 - headerBytes);
    EXPECT_EQ(whole, blocks.front());
    EXPECT_EQ(mem.heapEnd(), end) << "the merged space should have been enough";

    // A hole between two live blocks joins both neighbours when freed.
    mem.release(whole);
    GuestAddr a = mem.allocate(1000), b = mem.allocate(1000), c = mem.allocate(1000), d = mem.allocate(16);
    ASSERT_TRUE(a && b && c && d);
    mem.release(a);
    mem.release(c);
    mem.release(b);
    EXPECT_EQ(mem.allocate(3 * 1008 + 2 * headerBytes), a);
    EXPECT_FALSE(mem.damaged());
}

TEST_F(GuestMemoryTest, HeapGrowsFarPastItsFirstStep)
{
    EXPECT_EQ(mem.heapEnd(), GuestMemory::heapStart) << "nothing is committed before the first allocation";
    std::vector<GuestAddr> blocks;
    for (uint32_t i = 0; i < 300; ++i) {
        GuestAddr block = mem.allocate(mib);
        ASSERT_NE(block, 0u) << i;
        // Touch only the ends: the middle would cost real memory.
        *mem.hostPointer(block, 1) = uint8_t(i);
        *mem.hostPointer(block + mib - 1, 1) = uint8_t(~i);
        blocks.push_back(block);
    }
    GuestAddr huge = mem.allocate(200 * mib);
    ASSERT_NE(huge, 0u);
    ASSERT_NE(mem.hostPointer(huge, 200 * mib), nullptr);
    EXPECT_GE(mem.heapEnd(), GuestMemory::heapStart + 500 * mib);
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(*mem.hostPointer(blocks[i], 1), uint8_t(i));
        EXPECT_EQ(*mem.hostPointer(blocks[i] + mib - 1, 1), uint8_t(~i));
    }

    // Everything freed is one free stretch again, across every growth step.
    for (GuestAddr block : blocks)
        mem.release(block);
    mem.release(huge);
    EXPECT_EQ(mem.bytesInUse(), 0u);
    GuestAddr end = mem.heapEnd();
    EXPECT_EQ(mem.allocate(end - GuestMemory::heapStart - headerBytes), GuestMemory::heapStart + headerBytes);
    EXPECT_EQ(mem.heapEnd(), end);
    EXPECT_FALSE(mem.damaged());
}

TEST_F(GuestMemoryTest, GrowthExtendsTheFreeBlockAtTheEnd)
{
    GuestAddr first = mem.allocate(1000);
    ASSERT_NE(first, 0u);
    GuestAddr freeRest = first + mem.blockSize(first);  // header of the free rest of the first step
    GuestAddr end = mem.heapEnd();
    GuestAddr big = mem.allocate(end - freeRest + mib);
    ASSERT_NE(big, 0u);
    EXPECT_GT(mem.heapEnd(), end);
    EXPECT_EQ(big, freeRest + headerBytes) << "the new space should have joined the free rest";
}

// Random allocations, reallocations and frees checked step by step against a
// model of what each live block must hold.
TEST_F(GuestMemoryTest, ChurnKeepsEveryBlockIntact)
{
    struct Live {
        uint32_t size;
        uint32_t seed;
    };
    std::map<GuestAddr, Live> live;
    std::mt19937 rng(20240611);
    auto randomSize = [&]() -> uint32_t {
        uint32_t pick = rng() % 100;
        if (pick < 2)
            return 1 + rng() % (8 * mib);  // now and then a large one
        if (pick < 20)
            return 1 + rng() % 64;  // many tiny strings
        return 1 + rng() % (64 * 1024);
    };
    auto checkBlock = [&](GuestAddr block) {
        const Live& l = live.at(block);
        ASSERT_EQ(firstPatternMismatch(mem, block, l.size, l.seed), l.size) << "block " << block << " corrupted";
        ASSERT_GE(mem.blockSize(block), l.size);
    };
    // A bad split or merge shows first at the ends of the changed block's
    // neighbours in address order; the interiors are checked now and then.
    auto checkEnds = [&](GuestAddr block) {
        const Live& l = live.at(block);
        constexpr uint32_t edge = 4096;
        uint32_t tail = l.size > edge ? (l.size - edge) & ~3u : 0;
        ASSERT_EQ(firstPatternMismatch(mem, block, l.size, l.seed, 0, edge), l.size) << "block " << block;
        ASSERT_EQ(firstPatternMismatch(mem, block, l.size, l.seed, tail), l.size) << "block " << block;
    };
    auto checkAround = [&](GuestAddr block) {
        auto it = live.lower_bound(block);
        if (it != live.begin())
            checkEnds(std::prev(it)->first);
        for (int i = 0; i < 2 && it != live.end(); ++i, ++it)
            checkEnds(it->first);
    };
    auto checkBookkeeping = [&]() {
        uint64_t total = 0;
        GuestAddr previousEnd = 0;
        for (const auto& [block, l] : live) {
            uint32_t usable = mem.blockSize(block);
            total += usable + headerBytes;
            ASSERT_LE(previousEnd + headerBytes, block) << "blocks overlap";
            previousEnd = block + usable;
        }
        ASSERT_EQ(mem.bytesInUse(), total);
        ASSERT_LE(previousEnd, mem.heapEnd());
    };

    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        uint32_t action = rng() % 100;
        if (live.size() > 300)
            action = 90;  // keep the working set bounded
        if (live.empty() || action < 50) {
            uint32_t size = randomSize();
            bool pages = action % 10 == 0;  // code gets pages of its own
            GuestAddr block = pages          ? mem.allocatePages(size)
                              : (rng() & 1) ? mem.allocate(size)
                                            : mem.allocateZeroed(size);
            ASSERT_NE(block, 0u);
            ASSERT_EQ(block % 16, 0u);
            ASSERT_EQ(live.count(block), 0u);
            if (pages) {
                // Whole pages from a page start: no neighbour or header shares them.
                ASSERT_EQ(block % GuestMemory::watchUnit(), 0u);
                ASSERT_EQ(mem.blockSize(block) % GuestMemory::watchUnit(), 0u);
                ASSERT_GE(mem.blockSize(block), size);
                const uint8_t* p = mem.hostPointer(block, mem.blockSize(block));
                ASSERT_TRUE(std::all_of(p, p + mem.blockSize(block), [](uint8_t b) { return b == 0; }));
            }
            uint32_t seed = rng();
            fillPattern(mem, block, size, seed);
            live[block] = {size, seed};
            checkAround(block);
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            GuestAddr block = it->first;
            Live old = it->second;
            checkBlock(block);
            live.erase(it);
            if (action < 75) {
                uint32_t size = randomSize();
                GuestAddr moved = mem.reallocate(block, size);
                ASSERT_NE(moved, 0u);
                ASSERT_EQ(moved % 16, 0u);
                uint32_t kept = std::min(size, old.size);
                ASSERT_EQ(firstPatternMismatch(mem, moved, kept, old.seed), kept) << "realloc lost contents";
                uint32_t seed = rng();
                fillPattern(mem, moved, size, seed);
                live[moved] = {size, seed};
                checkAround(moved);
            } else {
                mem.release(block);
                ASSERT_EQ(mem.blockSize(block), 0u);
                checkAround(block);
            }
        }
        ASSERT_FALSE(mem.damaged());
        checkBookkeeping();
        if (step % 1000 == 999)
            for (const auto& entry : live)
                checkBlock(entry.first);
        if (HasFatalFailure())
            return;
    }

    for (const auto& entry : live) {
        checkBlock(entry.first);
        mem.release(entry.first);
    }
    EXPECT_EQ(mem.bytesInUse(), 0u);
    GuestAddr end = mem.heapEnd();
    EXPECT_EQ(mem.allocate(end - GuestMemory::heapStart - headerBytes), GuestMemory::heapStart + headerBytes)
        << "everything freed should have merged into one block";
    EXPECT_FALSE(mem.damaged());
}

TEST_F(GuestMemoryTest, HostPointerAcceptsOnlyCommittedRanges)
{
    GuestAddr block = mem.allocate(100);
    ASSERT_NE(block, 0u);
    const GuestAddr end = mem.heapEnd();
    struct Case {
        const char* what;
        GuestAddr addr;
        uint32_t length;
        bool valid;
    };
    const Case cases[] = {
        {"null", 0, 4, false},
        {"small integer", 1000, 4, false},
        {"last byte of the low 64 KiB", GuestMemory::heapStart - 1, 1, false},
        {"straddling the heap start", GuestMemory::heapStart - 2, 4, false},
        {"a live block", block, 100, true},
        {"last word of the heap", end - 4, 4, true},
        {"straddling the heap end", end - 3, 4, false},
        {"just past the heap end", end, 1, false},
        {"far past the heap end", 0x80000000u, 4, false},
        {"heap start, length past the heap end", GuestMemory::heapStart, end - GuestMemory::heapStart + 1, false},
        {"length that wraps 32 bits", block, 0xFFFFFFFFu, false},
        {"just below the stack", GuestMemory::stackBottom - 1, 1, false},
        {"straddling the stack bottom", GuestMemory::stackBottom - 2, 4, false},
        {"stack bottom", GuestMemory::stackBottom, 4, true},
        {"whole stack", GuestMemory::stackBottom, GuestMemory::stackTop - GuestMemory::stackBottom, true},
        {"last stack word", GuestMemory::stackTop - 4, 4, true},
        {"straddling the stack top", GuestMemory::stackTop - 2, 4, false},
        {"sentinel return address", GuestMemory::sentinelAddress, 1, false},
        {"top of the address space", 0xFFFFFFFCu, 4, false},
        {"wrapping past 4 GiB", 0xFFFFFFFEu, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mem.hostPointer(c.addr, c.length) != nullptr, c.valid);
        if (c.length == 4) {
            uint32_t value = 0;
            EXPECT_EQ(mem.write32(c.addr, 0x12345678u), c.valid);
            EXPECT_EQ(mem.read32(c.addr, value), c.valid);
            if (c.valid) {
                EXPECT_EQ(value, 0x12345678u);
            }
        }
    }
}

TEST_F(GuestMemoryTest, TextLengthStopsAtTheCommittedEnd)
{
    GuestAddr block = mem.allocate(32);
    ASSERT_NE(block, 0u);
    std::memcpy(mem.hostPointer(block, 4), "abc", 4);
    bool terminated = false;
    EXPECT_EQ(mem.textLength(block, &terminated), 3u);
    EXPECT_TRUE(terminated);

    // Text running into the top of the stack region has no terminator.
    GuestAddr text = GuestMemory::stackTop - 16;
    std::memset(mem.hostPointer(text, 16), 'x', 16);
    EXPECT_EQ(mem.textLength(text, &terminated), 16u);
    EXPECT_FALSE(terminated);

    // Likewise at the end of the heap (the guest may write into free space).
    GuestAddr end = mem.heapEnd();
    std::memset(mem.hostPointer(end - 8, 8), 'y', 8);
    EXPECT_EQ(mem.textLength(end - 8, &terminated), 8u);
    EXPECT_FALSE(terminated);

    const GuestAddr outside[] = {0, 100, GuestMemory::heapStart - 1, end, GuestMemory::stackTop, 0xFFFFFFFFu};
    for (GuestAddr addr : outside) {
        terminated = true;
        EXPECT_EQ(mem.textLength(addr, &terminated), 0u) << addr;
        EXPECT_FALSE(terminated) << addr;
    }
}

// Frees of things that are not live blocks, and headers the guest has written
// over, must leave the heap marked damaged and the player running.
TEST(GuestMemoryDamage, BadFreesAndScribbledHeadersMarkTheHeapDamaged)
{
    struct Case {
        const char* what;
        // Does the harm, given the memory and three live 1000-byte blocks.
        void (*harm)(GuestMemory& mem, GuestAddr a, GuestAddr b, GuestAddr c);
    };
    const Case cases[] = {
        {"double free", [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr) { m.release(a); m.release(a); }},
        {"inside a block", [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr) { m.release(a + 16); }},
        {"unaligned", [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr) { m.release(a + 1); }},
        {"small integer", [](GuestMemory& m, GuestAddr, GuestAddr, GuestAddr) { m.release(0x100); }},
        {"past the heap end", [](GuestMemory& m, GuestAddr, GuestAddr, GuestAddr) { m.release(m.heapEnd() + 16); }},
        {"top of the space", [](GuestMemory& m, GuestAddr, GuestAddr, GuestAddr) { m.release(0xFFFFFFF0u); }},
        {"stack address",
         [](GuestMemory& m, GuestAddr, GuestAddr, GuestAddr) { m.release(GuestMemory::stackBottom + 64); }},
        {"realloc of a freed block",
         [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr) {
             m.release(a);
             EXPECT_EQ(m.reallocate(a, 5000), 0u);
         }},
        {"size word overwritten",
         [](GuestMemory& m, GuestAddr, GuestAddr b, GuestAddr) {
             m.write32(b - 16, 0x7FFFFFF1u);
             m.release(b);
         }},
        {"previous-size word overwritten",
         [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr c) {
             // Points at the freed block before the live one: merging would
             // swallow the live block into free space.
             m.release(a);
             m.write32(c - 12, c - a);
             m.release(c);
         }},
        {"free-list links overwritten",
         [](GuestMemory& m, GuestAddr a, GuestAddr, GuestAddr) {
             m.release(a);
             m.write32(a - 8, 0x7FFF0000u);  // uncommitted addresses
             m.write32(a - 4, 0x7FFF0010u);
             m.allocate(1000);
         }},
        {"free block's links overwritten before a merge",
         [](GuestMemory& m, GuestAddr a, GuestAddr b, GuestAddr) {
             m.release(a);
             m.write32(a - 8, 0x7FFF0000u);
             m.write32(a - 4, 0x7FFF0010u);
             m.release(b);
         }},
        {"next block's header overwritten",
         [](GuestMemory& m, GuestAddr a, GuestAddr b, GuestAddr) {
             m.write32(b - 16, 0);
             m.release(a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuestMemory mem;
        ASSERT_TRUE(mem.valid());
        GuestAddr a = mem.allocate(1000), b = mem.allocate(1000), cBlock = mem.allocate(1000);
        ASSERT_TRUE(a && b && cBlock);
        c.harm(mem, a, b, cBlock);
        EXPECT_TRUE(mem.damaged());
        // A damaged heap hands out nothing more, and later calls stay harmless.
        EXPECT_EQ(mem.allocate(100), 0u);
        EXPECT_EQ(mem.reallocate(cBlock, 100000), 0u);
        mem.release(cBlock);
    }
}

TEST(GuestMemoryDamage, ReleasingZeroIsHarmless)
{
    GuestMemory mem;
    ASSERT_TRUE(mem.valid());
    mem.release(0);
    EXPECT_FALSE(mem.damaged());
    GuestAddr block = mem.allocate(10);
    mem.release(0);
    mem.release(block);
    EXPECT_FALSE(mem.damaged());
    EXPECT_EQ(mem.bytesInUse(), 0u);
}

TEST(GuestMemoryCommits, ListenerSeesEveryRegionOnce)
{
    GuestMemory mem;
    ASSERT_TRUE(mem.valid());
    std::vector<GuestMemory::Region> seen;
    mem.setCommitListener([&](const GuestMemory::Region& region, uint8_t* host) {
        EXPECT_EQ(host, mem.base() + region.start);
        seen.push_back(region);
    });
    ASSERT_EQ(seen.size(), 1u) << "the stack is committed from the start";
    EXPECT_EQ(seen[0].start, GuestMemory::stackBottom);
    EXPECT_EQ(seen[0].size, GuestMemory::stackTop - GuestMemory::stackBottom);

    std::vector<GuestAddr> blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(mem.allocate(3 * mib));
    mem.allocate(50 * mib);
    for (GuestAddr block : blocks)
        mem.release(block);
    mem.allocate(100 * mib);

    auto regions = mem.committedRegions();
    ASSERT_EQ(seen.size(), regions.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].start, regions[i].start);
        EXPECT_EQ(seen[i].size, regions[i].size);
    }
    // The heap regions follow each other without gap or overlap up to the end.
    std::sort(seen.begin(), seen.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
    GuestAddr expected = GuestMemory::heapStart;
    for (const auto& region : seen) {
        if (region.start >= GuestMemory::stackBottom)
            continue;
        EXPECT_EQ(region.start, expected);
        expected = region.start + region.size;
    }
    EXPECT_EQ(expected, mem.heapEnd());

    // A listener set later is told about everything already committed.
    size_t replayed = 0;
    mem.setCommitListener([&](const GuestMemory::Region&, uint8_t*) { ++replayed; });
    EXPECT_EQ(replayed, regions.size());
}

}  // namespace

namespace {

// The host's own stores, as the player's code makes them (not inlined away).
__attribute__((noinline)) void storeByte(uint8_t* p, uint8_t value) { *reinterpret_cast<volatile uint8_t*>(p) = value; }

}  // namespace

// A watched page takes writes from the player's own code as before; the
// first one lifts the watch and logs the page once, later ones go through
// unlogged, and a log that overflowed says so instead of giving a partial list.
TEST(GuestMemoryWatch, WritesGoThroughAndTheFirstIsLogged)
{
    GuestMemory mem;
    ASSERT_TRUE(mem.valid());
    const uint32_t page = GuestMemory::watchUnit();
    GuestAddr block = mem.allocatePages(3 * page);
    ASSERT_NE(block, 0u);
    uint64_t start = mem.writeLogEnd();
    ASSERT_TRUE(mem.watchWrites(block + page + 10, 2));  // the middle page only
    EXPECT_TRUE(mem.watched(block + page));
    EXPECT_FALSE(mem.watched(block));
    EXPECT_FALSE(mem.watched(block + 2 * page));

    storeByte(mem.hostPointer(block, 1), 1);  // an unwatched page: nothing logged
    EXPECT_EQ(mem.writeLogEnd(), start);
    storeByte(mem.hostPointer(block + page + 100, 1), 2);
    storeByte(mem.hostPointer(block + page + 200, 1), 3);
    EXPECT_EQ(mem.hostPointer(block + page + 100, 1)[0], 2);
    EXPECT_EQ(mem.hostPointer(block + page + 200, 1)[0], 3);
    EXPECT_FALSE(mem.watched(block + page));
    std::vector<GuestAddr> written;
    ASSERT_TRUE(mem.writtenSince(start, written));
    EXPECT_EQ(written, std::vector<GuestAddr>{block + page});

    // Uncommitted memory cannot be watched (nothing can write it either).
    EXPECT_FALSE(mem.watchWrites(mem.heapEnd(), 1));
    EXPECT_FALSE(mem.watchWrites(0x1000, 1));

    uint64_t before = mem.writeLogEnd();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(mem.watchWrites(block, 1));
        storeByte(mem.hostPointer(block, 1), uint8_t(i));
    }
    EXPECT_EQ(mem.writeLogEnd(), before + 2000);
    written.clear();
    EXPECT_FALSE(mem.writtenSince(before, written));
    EXPECT_TRUE(mem.writtenSince(mem.writeLogEnd() - 10, written));
    EXPECT_EQ(written.size(), 10u);
}
