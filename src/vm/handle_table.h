// The handle values programs hold for records of every kind (images, sounds,
// objects, files, connections...). A value is an index and a generation, never
// an address: a lookup checks both against the table and reads nothing through
// the value, so zero, small integers, garbage and released handles are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm {

// The kind tag each record carries; the numbers are the ones the player has
// always used (2 was never given out).
enum class HandleKind : uint8_t {
    ChrImage = 1,
    MusicStream = 3,
    Object = 4,  // frames and lights of the 3D scene
    File = 5,
    FolderSearch = 6,
    NetUser = 7,
    NetServer = 8,
    InetRequest = 9,
    Texture = 10,
    WaveSound = 11,
};

class HandleTable {
public:
    // Live handles of all kinds together.
    static constexpr uint32_t capacity = 1u << 20;

    // A new nonzero value naming `record` as a handle of `kind`: at least
    // 1000 and positive as a signed 32-bit integer. 0 when the table is full,
    // the record is null or the kind is not one of HandleKind's.
    uint32_t add(HandleKind kind, void* record);

    // The record `value` names when it is a live handle of `kind`, else null.
    void* find(uint32_t value, HandleKind kind) const;
    template <class T>
    T* findAs(uint32_t value, HandleKind kind) const
    {
        return static_cast<T*>(find(value, kind));
    }

    // Releases a live handle; its value is refused from then on, also after
    // its slot serves a new record. False when `value` names no live handle.
    bool remove(uint32_t value);

    size_t liveCount(HandleKind kind) const;

    // Live handles of `kind`, newest first (the order programs' registries
    // have always been walked in).
    std::vector<uint32_t> liveHandles(HandleKind kind) const;

    // Calls fn(value, record) for each handle of `kind` live when the call
    // starts, newest first. fn may release handles (its own or others): a
    // handle released before its turn is skipped.
    template <class Fn>
    void forEach(HandleKind kind, Fn fn) const
    {
        for (uint32_t value : liveHandles(kind))
            if (void* record = find(value, kind))
                fn(value, record);
    }

private:
    static constexpr int indexBits = 20;  // capacity slots
    static constexpr uint32_t indexMask = (1u << indexBits) - 1;
    static constexpr uint32_t maxGeneration = (1u << (31 - indexBits)) - 1;
    static constexpr uint32_t noSlot = 0xFFFFFFFFu;
    static constexpr int kindSlots = 12;  // HandleKind values index per-kind lists directly

    struct Slot {
        void* record = nullptr;
        uint32_t generation = 1;  // 1..maxGeneration, never 0, so every value is >= 1 << indexBits
        uint32_t older = noSlot;  // next older live slot of the kind; next free slot when free
        uint32_t newer = noSlot;
        uint8_t kind = 0;         // 0 while free
    };

    uint32_t takeSlot();

    std::vector<Slot> slots_;
    uint32_t newest_[kindSlots] = {noSlot, noSlot, noSlot, noSlot, noSlot, noSlot,
                                   noSlot, noSlot, noSlot, noSlot, noSlot, noSlot};
    size_t liveCounts_[kindSlots] = {};
    uint32_t freeHead_ = noSlot;  // released slots wait in a queue, oldest first
    uint32_t freeTail_ = noSlot;
    uint32_t freeCount_ = 0;
};

}  // namespace vm
