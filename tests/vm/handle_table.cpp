// Handle values given to programs: which values a lookup accepts, reuse of
// released slots, per-kind order, and a long random run against a model.
#include "vm/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using vm::HandleKind;
using vm::HandleTable;

const HandleKind allKinds[] = {HandleKind::ChrImage,    HandleKind::MusicStream, HandleKind::Object,
                               HandleKind::File,        HandleKind::FolderSearch, HandleKind::NetUser,
                               HandleKind::NetServer,   HandleKind::InetRequest, HandleKind::Texture,
                               HandleKind::WaveSound};

// Values programs can hold: nonzero, never below 1000, positive as signed.
void expectProgramSafe(uint32_t value)
{
    EXPECT_GE(value, 1000u);
    EXPECT_GT(int32_t(value), 0);
}

// The slot index inside a handle value (its low 20 bits); the generation
// sits above it.
constexpr uint32_t slotField = HandleTable::capacity - 1;
constexpr uint32_t oneGeneration = HandleTable::capacity;

// Releases enough handles that the table starts reusing slots, and returns
// the value that named the slot reused first, with the new value in it.
struct Reuse {
    uint32_t oldValue;
    uint32_t newValue;
};
Reuse forceReuse(HandleTable& table, int* record)
{
    std::vector<uint32_t> values;
    for (int i = 0; i < 5000; ++i)
        values.push_back(table.add(HandleKind::WaveSound, record));
    for (uint32_t value : values)
        EXPECT_TRUE(table.remove(value));
    // Fresh slots still come first while few are free; then the released
    // ones come back, oldest first.
    for (int i = 0;; ++i) {
        uint32_t value = table.add(HandleKind::WaveSound, record);
        for (uint32_t old : values)
            if ((old & slotField) == (value & slotField))
                return {old, value};
        EXPECT_LT(i, 5000) << "released slots are never reused";
        if (i >= 5000)
            return {0, 0};
    }
}

TEST(HandleTable, AcceptsOnlyLiveHandlesOfTheAskedKind)
{
    HandleTable table;
    int image = 0, sound = 0, released = 0, reused = 0;
    uint32_t imageHandle = table.add(HandleKind::ChrImage, &image);
    uint32_t soundHandle = table.add(HandleKind::WaveSound, &sound);
    uint32_t releasedHandle = table.add(HandleKind::ChrImage, &released);
    ASSERT_TRUE(table.remove(releasedHandle));
    Reuse reuse = forceReuse(table, &reused);
    ASSERT_NE(reuse.oldValue, 0u);
    ASSERT_NE(reuse.oldValue, reuse.newValue);

    struct Case {
        const char* what;
        uint32_t value;
        HandleKind kind;
        void* expected;
    };
    const Case cases[] = {
        {"live image", imageHandle, HandleKind::ChrImage, &image},
        {"live sound", soundHandle, HandleKind::WaveSound, &sound},
        {"sound asked as an image", soundHandle, HandleKind::ChrImage, nullptr},
        {"image asked as a texture", imageHandle, HandleKind::Texture, nullptr},
        {"zero", 0, HandleKind::ChrImage, nullptr},
        {"released image", releasedHandle, HandleKind::ChrImage, nullptr},
        {"small integer 1", 1, HandleKind::ChrImage, nullptr},
        {"small integer 999", 999, HandleKind::ChrImage, nullptr},
        {"all ones", 0xFFFFFFFFu, HandleKind::ChrImage, nullptr},
        {"live value with the sign bit set", imageHandle | 0x80000000u, HandleKind::ChrImage, nullptr},
        {"live value, other generation", imageHandle + oneGeneration, HandleKind::ChrImage, nullptr},
        {"garbage far past the table", 0x7FFFFFF0u, HandleKind::ChrImage, nullptr},
        {"reused slot, old value", reuse.oldValue, HandleKind::WaveSound, nullptr},
        {"reused slot, new value", reuse.newValue, HandleKind::WaveSound, &reused},
        {"kind that was never given out", imageHandle, HandleKind(2), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.find(c.value, c.kind), c.expected);
    }
    EXPECT_EQ(table.findAs<int>(imageHandle, HandleKind::ChrImage), &image);

    // Only a live value releases, and only once.
    EXPECT_FALSE(table.remove(0));
    EXPECT_FALSE(table.remove(releasedHandle));
    EXPECT_FALSE(table.remove(reuse.oldValue));
    EXPECT_FALSE(table.remove(imageHandle | 0x80000000u));
    EXPECT_TRUE(table.remove(imageHandle));
    EXPECT_FALSE(table.remove(imageHandle));
    EXPECT_EQ(table.find(soundHandle, HandleKind::WaveSound), &sound) << "other handles are untouched";
}

TEST(HandleTable, RefusesNullRecordsAndUnknownKinds)
{
    HandleTable table;
    int record = 0;
    EXPECT_EQ(table.add(HandleKind::ChrImage, nullptr), 0u);
    EXPECT_EQ(table.add(HandleKind(0), &record), 0u);
    EXPECT_EQ(table.add(HandleKind(2), &record), 0u);
    EXPECT_EQ(table.add(HandleKind(12), &record), 0u);
    EXPECT_EQ(table.add(HandleKind(255), &record), 0u);
    EXPECT_EQ(table.liveCount(HandleKind(2)), 0u);
    EXPECT_TRUE(table.liveHandles(HandleKind(255)).empty());
}

TEST(HandleTable, ListsEachKindNewestFirst)
{
    HandleTable table;
    int records[6] = {};
    uint32_t a = table.add(HandleKind::Object, &records[0]);
    uint32_t image = table.add(HandleKind::ChrImage, &records[1]);
    uint32_t b = table.add(HandleKind::Object, &records[2]);
    uint32_t c = table.add(HandleKind::Object, &records[3]);
    uint32_t d = table.add(HandleKind::Object, &records[4]);
    for (uint32_t value : {a, image, b, c, d})
        expectProgramSafe(value);

    EXPECT_EQ(table.liveHandles(HandleKind::Object), (std::vector<uint32_t>{d, c, b, a}));
    EXPECT_EQ(table.liveHandles(HandleKind::ChrImage), (std::vector<uint32_t>{image}));
    EXPECT_TRUE(table.liveHandles(HandleKind::File).empty());

    // Removing the middle, the newest and the oldest keeps the rest in order.
    table.remove(c);
    EXPECT_EQ(table.liveHandles(HandleKind::Object), (std::vector<uint32_t>{d, b, a}));
    table.remove(d);
    table.remove(a);
    EXPECT_EQ(table.liveHandles(HandleKind::Object), (std::vector<uint32_t>{b}));
    uint32_t e = table.add(HandleKind::Object, &records[5]);
    EXPECT_EQ(table.liveHandles(HandleKind::Object), (std::vector<uint32_t>{e, b}));
    EXPECT_EQ(table.liveCount(HandleKind::Object), 2u);
    EXPECT_EQ(table.liveCount(HandleKind::ChrImage), 1u);
    EXPECT_EQ(table.liveCount(HandleKind::Texture), 0u);
}

TEST(HandleTable, ForEachSurvivesReleasesDuringTheWalk)
{
    HandleTable table;
    int records[5] = {};
    uint32_t values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = table.add(HandleKind::File, &records[i]);

    // Releasing all (as teardown does), each visit also releasing an older
    // handle that has not had its turn: that one must be skipped.
    std::vector<uint32_t> visited;
    table.forEach(HandleKind::File, [&](uint32_t value, void* record) {
        EXPECT_EQ(table.find(value, HandleKind::File), record);
        visited.push_back(value);
        table.remove(value);
        if (value == values[3])
            table.remove(values[1]);
    });
    EXPECT_EQ(visited, (std::vector<uint32_t>{values[4], values[3], values[2], values[0]}));
    EXPECT_EQ(table.liveCount(HandleKind::File), 0u);
}

// A program that loads and releases one image per frame must never be handed
// a value it held before: slots come back too rarely for their generation to
// wrap within a long run.
TEST(HandleTable, CreateReleaseLoopsNeverRepeatAValue)
{
    HandleTable table;
    int record = 0;
    uint32_t kept = table.add(HandleKind::Object, &record);
    std::set<uint32_t> seen;
    for (int frame = 0; frame < 200000; ++frame) {
        uint32_t value = table.add(HandleKind::ChrImage, &record);
        ASSERT_TRUE(seen.insert(value).second) << "value repeated at frame " << frame;
        ASSERT_TRUE(table.remove(value));
    }
    EXPECT_EQ(table.find(kept, HandleKind::Object), &record);
    EXPECT_EQ(table.liveCount(HandleKind::ChrImage), 0u);
}

TEST(HandleTable, FullTableRefusesThenReusesAReleasedSlot)
{
    HandleTable table;
    int record = 0;
    uint32_t first = 0;
    for (uint32_t i = 0; i < HandleTable::capacity; ++i) {
        uint32_t value = table.add(HandleKind::Texture, &record);
        ASSERT_NE(value, 0u) << i;
        if (i == 0)
            first = value;
    }
    EXPECT_EQ(table.add(HandleKind::Texture, &record), 0u);
    EXPECT_EQ(table.add(HandleKind::ChrImage, &record), 0u);
    ASSERT_TRUE(table.remove(first));
    uint32_t again = table.add(HandleKind::ChrImage, &record);
    ASSERT_NE(again, 0u);
    expectProgramSafe(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(table.find(first, HandleKind::Texture), nullptr);
    EXPECT_EQ(table.find(again, HandleKind::ChrImage), &record);
    EXPECT_EQ(table.add(HandleKind::ChrImage, &record), 0u);
}

// Random adds and removes of every kind against a map of what is live; every
// released value must stay refused.
TEST(HandleTable, ChurnMatchesAModel)
{
    HandleTable table;
    std::mt19937 rng(77);
    std::vector<int> records(64);
    struct Live {
        HandleKind kind;
        void* record;
    };
    std::map<uint32_t, Live> live;
    std::vector<uint32_t> liveOrder;  // for picking a random live handle
    std::vector<std::pair<uint32_t, HandleKind>> released;
    std::set<uint32_t> releasedValues;

    for (int step = 0; step < 200000; ++step) {
        bool grow = live.size() < 50 || (live.size() < 3000 && rng() % 100 < 52);
        if (grow) {
            HandleKind kind = allKinds[rng() % std::size(allKinds)];
            void* record = &records[rng() % records.size()];
            uint32_t value = table.add(kind, record);
            ASSERT_NE(value, 0u);
            ASSERT_GE(value, 1000u);
            ASSERT_GT(int32_t(value), 0);
            ASSERT_EQ(live.count(value), 0u) << "a live value was handed out twice";
            ASSERT_EQ(releasedValues.count(value), 0u) << "a released value came back";
            live[value] = {kind, record};
            liveOrder.push_back(value);
        } else {
            size_t pick = rng() % liveOrder.size();
            uint32_t value = liveOrder[pick];
            liveOrder[pick] = liveOrder.back();
            liveOrder.pop_back();
            ASSERT_TRUE(table.remove(value));
            released.push_back({value, live.at(value).kind});
            releasedValues.insert(value);
            live.erase(value);
        }
        // Spot checks each step; everything at the end.
        if (!liveOrder.empty()) {
            uint32_t value = liveOrder[rng() % liveOrder.size()];
            ASSERT_EQ(table.find(value, live.at(value).kind), live.at(value).record);
        }
        if (!released.empty()) {
            auto [value, kind] = released[rng() % released.size()];
            ASSERT_EQ(table.find(value, kind), nullptr) << "step " << step;
        }
    }

    for (const auto& [value, l] : live)
        EXPECT_EQ(table.find(value, l.kind), l.record);
    for (auto [value, kind] : released)
        EXPECT_EQ(table.find(value, kind), nullptr);
    for (HandleKind kind : allKinds) {
        size_t expected = 0;
        for (const auto& entry : live)
            expected += entry.second.kind == kind;
        EXPECT_EQ(table.liveCount(kind), expected);
        EXPECT_EQ(table.liveHandles(kind).size(), expected);
    }
}

}  // namespace
