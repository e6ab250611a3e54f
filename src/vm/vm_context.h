// The virtual machine: call frames in guest memory, the instruction loop,
// string values, the temporary ring, and the argument words that command
// handlers read. One per run.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu/guest_memory.h"
#include "platform/cpu/native_engine.h"
#include "vm/command_binding.h"
#include "vm/command_table.h"
#include "vm/run_state.h"
#include "vm/subsystem.h"

namespace platform {
struct ForeignValue;
}  // namespace platform

namespace vm {

class MessageBoxes;
class TurnWatch;

constexpr int argumentWords = 11;
constexpr int tempRingSize = 1000;
constexpr uint32_t tempLink = 0xFFFFFFFFu;  // link word of a ring record

// Why the program ended, which decides the player's exit status.
enum class EndReason { None, Finished, Exited, Error };

// What a VM runs with; everything here belongs to the run and outlives the VM.
struct VmParts {
    const CommandHandler* handlers = nullptr;  // one per command number (index = number), none null
    RunState* state = nullptr;
    platform::GuestMemory* memory = nullptr;
    platform::NativeEngine* engine = nullptr;  // null: every native chunk faults
    TurnWatch* turnWatch = nullptr;
    MessageBoxes* boxes = nullptr;       // null: errors end the program without a box
    platform::Window* window = nullptr;  // null: nothing is shown
    const Subsystems* subsystems = nullptr;  // null: every subsystem is absent
};

class VmContext {
public:
    // `parts` must name handlers, state, memory and turnWatch.
    explicit VmContext(const VmParts& parts);
    ~VmContext();
    VmContext(const VmContext&) = delete;
    VmContext& operator=(const VmContext&) = delete;

    // Image start is the guest address of the first byte after the magic;
    // imageSize bounds every instruction and record read. Installing again
    // starts the program over on the next turn.
    void install(platform::GuestAddr imageStart, uint32_t imageSize);

    // Runs instructions until a command yields (true) or the program ends (false).
    bool runTurn();
    bool running() const { return runState_ == 1; }
    EndReason endReason() const { return endReason_; }

    // --- For command handlers ---
    uint32_t argWord(int i) const { return args_[i]; }
    int32_t argInt(int i) const { return int32_t(args_[i]); }
    float argFloat(int i) const
    {
        float f;
        std::memcpy(&f, &args_[i], 4);
        return f;
    }
    // Text of a string argument; empty for no string or an unreadable address.
    std::string_view argText(int i) const { return recordText(args_[i]); }
    bool argIsAbsent(int i) const { return args_[i] == 0; }

    int currentCommand() const { return currentCommand_; }
    uint32_t resultSlot() const { return resultSlot_; }
    void requestYield() { yieldRequested_ = true; }
    // Ends the program after the current command (SYSEXIT, or an error that
    // must end the run whatever the command's result kind says).
    void requestStop(EndReason reason) { stopReason_ = reason; }

    // A ring temporary with room for n bytes and empty text, or 0 after
    // reporting error 620 for the current command.
    platform::GuestAddr makeTemp(uint32_t n);
    // A ring temporary holding `text`, or 0 (error 620 already reported).
    platform::GuestAddr makeTempText(std::string_view text);

    // Reports error `code` naming the current command.
    void reportError(int code);

    static uint32_t floatBits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    platform::GuestMemory& memory() { return memory_; }
    RunState& state() { return state_; }
    MessageBoxes* boxes() { return boxes_; }
    platform::Window* window() { return window_; }
    // The run's subsystem of type T; null while it is absent.
    template <class T>
    T* subsystem() const
    {
        return subsystems_ != nullptr ? subsystems_->find<T>() : nullptr;
    }

    // Text of the record at `record` (its bytes up to the zero, bounded by
    // committed memory); empty for 0 or an unreadable address.
    std::string_view recordText(platform::GuestAddr record) const;

    // Ends the program (as an error, silently) after `count` instructions;
    // for fuzzing, where images loop forever. 0 = no limit.
    void setInstructionBudget(uint64_t count) { budgetLeft_ = count == 0 ? UINT64_MAX : count; }

    // --- Introspection for tests ---
    platform::GuestAddr tempEntry(int i) const { return ring_[i]; }
    platform::GuestAddr globalArea() const { return globalFirst_; }
    size_t frameDepth() const { return frames_.size(); }

private:
    struct FunctionInfo;
    struct Frame {
        platform::GuestAddr addr;
        uint32_t slotCount;
        uint32_t* slots;
        uint32_t function;
    };
    enum class Step { Continue, Yield, End };

    Step execute();
    Step startProgram();
    Step doCall(const uint8_t* ins);
    Step doReturn();
    Step doNative();
    Step doCommand(const uint8_t* ins);
    Step doStrAssign(const uint8_t* ins);
    Step doStrConcat(const uint8_t* ins);
    Step doStrCompare(const uint8_t* ins);
    Step doExfuncCall(const uint8_t* ins);

    const FunctionInfo* loadFunction(uint32_t number, bool external);
    bool enterFrame(const FunctionInfo& info, uint32_t number, Frame& out);
    uint32_t* stringOperand(const uint8_t* ins, bool first, uint32_t index, uint32_t elementOffset, bool& global);
    bool storeString(uint32_t* slot, bool global, Frame* owner, const char* text, uint32_t length, uint32_t headroom);
    bool ownsRecord(const Frame& frame, platform::GuestAddr record) const;
    void unlinkOwned(Frame& frame, platform::GuestAddr record);
    bool isRecordBlock(platform::GuestAddr record, uint32_t& capacity) const;
    void freeFrame(Frame& frame);

    Step fail(int code);
    Step failNamed(int code, std::string_view name);
    Step failWith(const std::string& textUtf8);
    std::string externalFaultMessage(const FunctionInfo& info, const platform::ForeignValue& outcome) const;
    Step damaged(const std::string& what);
    Step end(EndReason reason);

    platform::GuestMemory& memory_;
    platform::NativeEngine* engine_;
    const CommandHandler* handlers_;
    RunState& state_;
    TurnWatch& turnWatch_;
    MessageBoxes* boxes_;
    platform::Window* window_;
    const Subsystems* subsystems_;

    int runState_ = 0;
    bool started_ = false;
    platform::GuestAddr imageStart_ = 0;
    uint32_t imageSize_ = 0;
    uint8_t* image_ = nullptr;
    uint32_t resultSlot_ = 0;
    uint32_t args_[argumentWords] = {};
    platform::GuestAddr ring_[tempRingSize] = {};
    int ringIndex_ = 0;
    platform::GuestAddr globalFirst_ = 0, globalLast_ = 0;
    uint32_t globalSlots_ = 0;
    uint32_t globalSlotsDeclared_ = 0;
    uint32_t* globals_ = nullptr;

    std::vector<Frame> frames_;
    std::vector<std::unique_ptr<FunctionInfo>> functions_;
    uint32_t functionCount_ = 0;
    int currentCommand_ = 0;
    bool yieldRequested_ = false;
    EndReason stopReason_ = EndReason::None;
    EndReason endReason_ = EndReason::None;
    std::string scratch_;
    uint64_t budgetLeft_ = UINT64_MAX;
};

}  // namespace vm
