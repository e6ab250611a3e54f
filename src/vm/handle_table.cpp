#include "vm/handle_table.h"

namespace vm {

namespace {

// A released slot is reused only once this many others wait behind it, so a
// slot comes back rarely and its generation takes a long time to wrap round
// to a value a program might still hold.
constexpr uint32_t minFreeBeforeReuse = 1024;

bool validKind(HandleKind kind)
{
    switch (kind) {
    case HandleKind::ChrImage:
    case HandleKind::MusicStream:
    case HandleKind::Object:
    case HandleKind::File:
    case HandleKind::FolderSearch:
    case HandleKind::NetUser:
    case HandleKind::NetServer:
    case HandleKind::InetRequest:
    case HandleKind::Texture:
    case HandleKind::WaveSound: return true;
    }
    return false;
}

}  // namespace

// A fresh slot while the table is young or few slots are free, else the one
// released longest ago. noSlot when the table is full.
uint32_t HandleTable::takeSlot()
{
    bool canGrow = slots_.size() < capacity;
    if (freeCount_ > 0 && (freeCount_ >= minFreeBeforeReuse || !canGrow)) {
        uint32_t index = freeHead_;
        freeHead_ = slots_[index].older;
        if (freeHead_ == noSlot)
            freeTail_ = noSlot;
        --freeCount_;
        return index;
    }
    if (!canGrow)
        return noSlot;
    slots_.emplace_back();
    return uint32_t(slots_.size() - 1);
}

uint32_t HandleTable::add(HandleKind kind, void* record)
{
    if (record == nullptr || !validKind(kind))
        return 0;
    uint32_t index = takeSlot();
    if (index == noSlot)
        return 0;
    int k = int(kind);
    Slot& slot = slots_[index];
    slot.record = record;
    slot.kind = uint8_t(k);
    slot.newer = noSlot;
    slot.older = newest_[k];
    if (slot.older != noSlot)
        slots_[slot.older].newer = index;
    newest_[k] = index;
    ++liveCounts_[k];
    return (slot.generation << indexBits) | index;
}

void* HandleTable::find(uint32_t value, HandleKind kind) const
{
    uint32_t index = value & indexMask;
    if (index >= slots_.size())
        return nullptr;
    const Slot& slot = slots_[index];
    // A free slot has kind 0, which no lookup asks for; the generation check
    // also refuses values with the sign bit set, as generations stay below it.
    if (slot.kind != uint8_t(kind) || slot.kind == 0 || (value >> indexBits) != slot.generation)
        return nullptr;
    return slot.record;
}

bool HandleTable::remove(uint32_t value)
{
    uint32_t index = value & indexMask;
    if (index >= slots_.size())
        return false;
    Slot& slot = slots_[index];
    if (slot.kind == 0 || (value >> indexBits) != slot.generation)
        return false;

    int k = slot.kind;
    if (slot.newer != noSlot)
        slots_[slot.newer].older = slot.older;
    else
        newest_[k] = slot.older;
    if (slot.older != noSlot)
        slots_[slot.older].newer = slot.newer;
    --liveCounts_[k];

    slot.record = nullptr;
    slot.kind = 0;
    slot.generation = slot.generation == maxGeneration ? 1 : slot.generation + 1;
    slot.newer = noSlot;
    slot.older = noSlot;
    if (freeTail_ != noSlot)
        slots_[freeTail_].older = index;
    else
        freeHead_ = index;
    freeTail_ = index;
    ++freeCount_;
    return true;
}

size_t HandleTable::liveCount(HandleKind kind) const
{
    int k = int(kind);
    return k > 0 && k < kindSlots ? liveCounts_[k] : 0;
}

std::vector<uint32_t> HandleTable::liveHandles(HandleKind kind) const
{
    std::vector<uint32_t> values;
    int k = int(kind);
    if (k <= 0 || k >= kindSlots)
        return values;
    values.reserve(liveCounts_[k]);
    for (uint32_t index = newest_[k]; index != noSlot; index = slots_[index].older)
        values.push_back((slots_[index].generation << indexBits) | index);
    return values;
}

}  // namespace vm
