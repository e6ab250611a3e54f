// The run's subsystems (graphics, files, sound...), each found by its type.
// The top of the player adds them at start-up; a command handler finds its
// own through the VM (VmContext::subsystem<T>()), so nothing here knows
// which subsystems exist.
#pragma once

#include <memory>
#include <vector>

namespace vm {

struct Subsystem {
    virtual ~Subsystem() = default;
};

class Subsystems {
public:
    Subsystems() = default;
    ~Subsystems() { clear(); }
    Subsystems(const Subsystems&) = delete;
    Subsystems& operator=(const Subsystems&) = delete;

    // Takes `subsystem` (one per type; null leaves the type absent) and
    // returns it.
    template <class T>
    T* add(std::unique_ptr<T> subsystem)
    {
        T* raw = subsystem.get();
        size_t slot = slotOf<T>();
        if (bySlot_.size() <= slot)
            bySlot_.resize(slot + 1, nullptr);
        bySlot_[slot] = raw;
        if (subsystem)
            owned_.push_back(std::move(subsystem));
        return raw;
    }

    // The subsystem of type T, or null while it is absent.
    template <class T>
    T* find() const
    {
        size_t slot = slotOf<T>();
        return slot < bySlot_.size() ? static_cast<T*>(bySlot_[slot]) : nullptr;
    }

    // Destroys every subsystem in the order they were added; again: nothing.
    void clear()
    {
        for (std::unique_ptr<Subsystem>& s : owned_)
            s.reset();
        owned_.clear();
        bySlot_.clear();
    }

private:
    static size_t nextSlot();
    // One slot per type, numbered on first use.
    template <class T>
    static size_t slotOf()
    {
        static const size_t slot = nextSlot();
        return slot;
    }

    std::vector<std::unique_ptr<Subsystem>> owned_;
    std::vector<Subsystem*> bySlot_;
};

}  // namespace vm
