// The ring of temporaries that carries command string results.
#include <gtest/gtest.h>

#include <memory>

#include "vm/message_boxes.h"
#include "vm/turn_watch.h"
#include "vm/vm_context.h"

namespace {

// A VM with no program and no command handlers: the ring alone.
struct Context {
    // These members are declared before `vm`, so they are destroyed after it and the addresses
    // handed over in VmParts stay good for the VM's whole life. Inside, `rules` comes before
    // `boxes`, which is built from it.
    struct Parts {
        vm::MessageBoxRules rules{true, {}, {}};
        vm::MessageBoxes boxes{rules, nullptr};
        vm::RunState state;
        vm::TurnWatch turnWatch;
        std::unique_ptr<platform::GuestMemory> memory = std::make_unique<platform::GuestMemory>();
    } rt;
    std::unique_ptr<vm::VmContext> vm;
    Context()
    {
        vm::buildCommandRows(rt.state.commandRows);
        // Static, so the table of null handlers outlives each Context.
        static const vm::CommandHandler noHandlers[vm::commandCount] = {};
        vm::VmParts parts;
        parts.handlers = noHandlers;
        parts.state = &rt.state;
        parts.memory = rt.memory.get();
        parts.turnWatch = &rt.turnWatch;
        parts.boxes = &rt.boxes;
        vm = std::make_unique<vm::VmContext>(parts);
    }
    // The result starts at 0, so a read that stores nothing gives 0.
    uint32_t word(uint32_t addr)
    {
        uint32_t v = 0;
        rt.memory->read32(addr, v);
        return v;
    }
};

}  // namespace

TEST(TempStrings, RingHandsOutEmptyRecordsAndWrapsAfterAThousand)
{
    Context c;
    std::vector<uint32_t> seen;
    for (int i = 0; i < vm::tempRingSize; ++i) {
        uint32_t t = c.vm->makeTemp(10);
        ASSERT_NE(t, 0u);
        EXPECT_EQ(c.word(t + 12), vm::tempLink);
        EXPECT_EQ(c.vm->recordText(t), "");
        seen.push_back(t);
    }
    // The 1001st request returns the first entry again, emptied.
    c.rt.memory->hostPointer(seen[0] + 16, 1)[0] = 'x';
    uint32_t again = c.vm->makeTemp(10);
    EXPECT_EQ(again, seen[0]);
    EXPECT_EQ(c.vm->recordText(again), "");
}

TEST(TempStrings, EntriesGrowButNeverShrink)
{
    Context c;
    uint32_t first = c.vm->makeTemp(10);
    EXPECT_EQ(c.word(first + 4), 10u);
    // With the request above, this goes once round the ring; the next request meets the first
    // entry again.
    for (int i = 1; i < vm::tempRingSize; ++i)
        c.vm->makeTemp(1);
    uint32_t grown = c.vm->makeTemp(5000);  // same ring entry, too small: regrown
    EXPECT_EQ(c.word(grown + 4), 5000u);
    EXPECT_EQ(c.vm->tempEntry(0), grown);
    EXPECT_GE(c.rt.memory->blockSize(grown), 5000u + 64u);
    for (int i = 1; i < vm::tempRingSize; ++i)
        c.vm->makeTemp(1);
    uint32_t small = c.vm->makeTemp(3);  // big enough already: kept as it is
    EXPECT_EQ(small, grown);
    // The capacity word still says 5000, not 3.
    EXPECT_EQ(c.word(small + 4), 5000u);
}

TEST(TempStrings, TextTemporariesHoldTheirBytes)
{
    Context c;
    // The length is given because the text is raw bytes: `a`, two high bytes, `z`. The escape \xA0
    // ends at `z`, which is no hex digit.
    std::string text("a\x82\xA0z", 4);
    uint32_t t = c.vm->makeTempText(text);
    EXPECT_EQ(c.vm->recordText(t), text);
    EXPECT_EQ(c.vm->recordText(0), "");
    EXPECT_EQ(c.vm->recordText(0x100), "");        // never committed
    // Text starts 16 bytes into a record, and 0xFFFFFFF8 + 16 is 8 in 32 bits.
    EXPECT_EQ(c.vm->recordText(0xFFFFFFF8u), "");  // would wrap around
}
