/*
 * Interprets a program image held in guest memory, instruction by instruction, and manages the
 * frames and string records the program works on. After install, runTurn drives execute until a
 * command asks to yield or the run ends. A frame is a guest block of 32-bit slots whose slotResume
 * holds the image offset of the next instruction, so a later turn picks up where the last one
 * stopped. String variables hold record addresses; storeString decides whether a record is
 * rewritten, regrown or replaced, and doReturn frees what the callee's frame owns.
 */
#include <algorithm>
#include <cstdio>

#include "platform/cpu/foreign_call.h"
#include "platform/os/text_codec.h"
#include "vm/error_table.h"
#include "vm/message_boxes.h"
#include "vm/program_image.h"
#include "vm/turn_watch.h"
#include "vm/vm_context.h"

namespace vm {

using platform::GuestAddr;

namespace {

// Copies the bytes instead of casting the pointer, since nothing here guarantees that p is aligned
// for a 32-bit read.
inline uint32_t word(const uint8_t* p, int i)
{
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

constexpr uint32_t minimumFrameSlots = firstVariableSlot;
constexpr uint32_t storeHeadroom = 65;   // room added to every stored text
constexpr uint32_t concatHeadroom = 64;  // STR_CONCAT has always added one byte less
// Has to cover the record header and the terminating zero, or isRecordBlock would no longer accept
// the records storeString makes.
constexpr uint32_t blockSlack = 64;      // records are allocated 64 bytes beyond their capacity
constexpr uint32_t firstGlobalBit = 0x80000000u;
constexpr uint32_t secondGlobalBit = 0x40000000u;
// Ends a walk along a damaged list that loops back on itself, after about 16.7 million links.
constexpr uint32_t maxListWalk = 1u << 24;

// A header word of a string record. The callers have checked that the record
// is a live block of ours (or the ring's), so the translation cannot fail there;
// anything else reads 0 and is written nowhere.
uint32_t recordWord(const platform::GuestMemory& memory, GuestAddr record, uint32_t offset)
{
    uint32_t value = 0;
    if (const uint8_t* p = memory.hostPointer(record + offset, 4))
        std::memcpy(&value, p, 4);
    return value;
}

void setRecordWord(platform::GuestMemory& memory, GuestAddr record, uint32_t offset, uint32_t value)
{
    if (uint8_t* p = memory.hostPointer(record + offset, 4))
        std::memcpy(p, &value, 4);
}

// A new record's header; the length word is not kept at run time.
void setRecordHeader(platform::GuestMemory& memory, GuestAddr record, uint32_t capacity, uint32_t link)
{
    uint8_t* header = memory.hostPointer(record, stringHeaderSize);
    if (header == nullptr)
        return;
    std::memset(header, 0, stringHeaderSize);
    std::memcpy(header + stringCapacityOffset, &capacity, 4);
    std::memcpy(header + stringLinkOffset, &link, 4);
}

// Writes `length` bytes of text and the terminating zero into a record.
void setRecordText(platform::GuestMemory& memory, GuestAddr record, const char* text, uint32_t length)
{
    // The whole range, terminator included, is translated in one go, so a text that does not fit
    // in memory is not written in part.
    uint8_t* out = memory.hostPointer(record + stringTextOffset, length + 1);
    if (out == nullptr)
        return;
    // The source may be this very record, as when a variable is assigned to itself, so the copy
    // has to allow overlap. Null is fine with length 0.
    if (length > 0)
        std::memmove(out, text, length);
    out[length] = 0;
}

// Shift-JIS aware comparison: a double-byte character is one unit whose value
// is lead * 256 + trail, so it orders after every single-byte character.
int compareSjis(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        uint32_t ca = uint8_t(a[i++]), cb = uint8_t(b[j++]);
        // A lead byte that ends the text has no trail byte and counts as a single unit. With its
        // trail, 0x82 0xA0 becomes 0x82A0 (33440), above any single byte.
        if (platform::isSjisLeadByte(uint8_t(ca)) && i < a.size())
            ca = (ca << 8) | uint8_t(a[i++]);
        if (platform::isSjisLeadByte(uint8_t(cb)) && j < b.size())
            cb = (cb << 8) | uint8_t(b[j++]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // All shared units were equal, so the text with something left over is the greater: "AB" comes
    // after "A".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace

// A function record read once and kept in host form.
struct VmContext::FunctionInfo {
    bool external = false;
    uint32_t frameSlots = 0;
    // The callee slot for each CALL argument, in operand order; loadFunction has checked each
    // against frameSlots.
    std::vector<uint32_t> parameterSlots;
    std::vector<std::pair<uint32_t, GuestAddr>> constants;  // slot, record address
    // Counted from the start of the image; becomes the frame's first slotResume.
    uint32_t codeOffset = 0;
    // External records only.
    std::string dllName, symbolName;
    // 1 passes an integer, any other value a pointer to text. The order is that of the arguments
    // handed over, the reverse of the instruction's operands.
    std::vector<uint32_t> parameterTypes;
    // 1 is an integer, 2 a text; with anything else the result slot is left alone.
    uint32_t resultType = 0;
};

// memory, state and turnWatch are dereferenced here and must not be null. engine, boxes and window
// may be null: the code tests them where it uses them.
VmContext::VmContext(const VmParts& parts)
    : memory_(*parts.memory), engine_(parts.engine), handlers_(parts.handlers), state_(*parts.state),
      turnWatch_(*parts.turnWatch), boxes_(parts.boxes), window_(parts.window), subsystems_(parts.subsystems)
{
}

// Defined here because FunctionInfo is complete only in this file, and destroying the cached
// records needs the complete type.
VmContext::~VmContext() = default;

// Readies an image to run from its beginning; the frames and globals follow in startProgram, on
// the first turn. An image that cannot be translated gets no functions, which startProgram then
// reports as damage.
void VmContext::install(GuestAddr imageStart, uint32_t imageSize)
{
    imageStart_ = imageStart;
    imageSize_ = imageSize;
    image_ = memory_.hostPointer(imageStart, imageSize);
    functionCount_ = image_ ? functionCount(image_, imageSize) : 0;
    // Cached records hold guest addresses worked out from the old imageStart_, so none may outlive
    // a change of image. Two entries per function follow, one for each record layout.
    functions_.clear();
    functions_.resize(size_t(functionCount_) * 2);
    runState_ = 1;
    started_ = false;
    endReason_ = EndReason::None;
    stopReason_ = EndReason::None;
}

// Returns a view straight into guest memory, not a copy: it goes stale once the record is
// released, moved or rewritten. Address 0 reads as an empty text.
std::string_view VmContext::recordText(GuestAddr record) const
{
    // Addresses near the top of the 32-bit range are refused before the text offset is added,
    // since the sum could wrap round to low memory.
    if (record == 0 || record > 0xFFFFFFEFu)
        return {};
    const uint8_t* text = memory_.hostPointer(record + stringTextOffset, 1);
    if (text == nullptr)
        return {};
    return {reinterpret_cast<const char*>(text), memory_.textLength(record + stringTextOffset)};
}

// Runs instructions until a command yields or the program ends. True means there is more to run;
// after an end runState_ is 0, and further calls return false at once.
bool VmContext::runTurn()
{
    if (runState_ != 1)
        return false;
    bool first = !started_;
    if (first) {
        started_ = true;
        // Has to come before beginTurn: once the phase is Program the watchdog may hold this
        // thread and use the window layer itself.
        if (window_ != nullptr)
            window_->show();
    }
    TurnWatch& watch = turnWatch_;
    watch.beginTurn();
    // The first turn builds the main frame; later turns go straight to the frames the last one
    // left.
    Step step = first ? startProgram() : Step::Continue;
    if (step == Step::Continue)
        step = execute();
    watch.endTurn();
    return step == Step::Yield;
}

// Records why the run is over and stops later turns. Returning Step::End lets an instruction leave
// with one statement; the frames stay as they are.
VmContext::Step VmContext::end(EndReason reason)
{
    runState_ = 0;
    endReason_ = reason;
    return Step::End;
}

// Shows the standard message for the code and ends the run; without boxes it ends silently. The
// host section keeps the watchdog from holding the thread while the box is open, and does nothing
// if the caller is already in the host.
VmContext::Step VmContext::fail(int code)
{
    HostSection host(turnWatch_);
    if (boxes_)
        reportPlainError(*boxes_, ErrorCode(code));
    return end(EndReason::Error);
}

VmContext::Step VmContext::failNamed(int code, std::string_view name)
{
    HostSection host(turnWatch_);
    if (boxes_)
        reportNamedError(*boxes_, ErrorCode(code), name);
    return end(EndReason::Error);
}

// A message of the player's own that ends the program.
VmContext::Step VmContext::failWith(const std::string& textUtf8)
{
    HostSection host(turnWatch_);
    if (boxes_)
        reportPlayerMessage(*boxes_, textUtf8);
    return end(EndReason::Error);
}

// A malformed image: the player names what it found instead of running on.
VmContext::Step VmContext::damaged(const std::string& what)
{
    std::string text = "The program image is damaged and cannot run on: " + what + ".";
    // The top frame tells which function was running. There is none while startProgram is still
    // building the main frame, so the line is left out then.
    if (!frames_.empty())
        text += "\n(function " + std::to_string(frames_.back().function) + ")";
    return failWith(text);
}

// Reports against the command doCommand last stored in currentCommand_, and does not end the run:
// that is up to the caller.
void VmContext::reportError(int code)
{
    HostSection host(turnWatch_);
    if (boxes_)
        reportCommandError(*boxes_, ErrorCode(code), state_.commandRows[currentCommand_]);
}

// The record of function `number`, read on first use; null when the number or
// the record is not usable. `external` selects the record layout.
const VmContext::FunctionInfo* VmContext::loadFunction(uint32_t number, bool external)
{
    if (number >= functionCount_)
        return nullptr;
    // Two entries per function: number 5 keeps its internal form at index 10 and its external form
    // at 11. The entries own their records through pointers, so a returned one stays valid until
    // install.
    std::unique_ptr<FunctionInfo>& cached = functions_[size_t(number) * 2 + (external ? 1 : 0)];
    if (cached)
        return cached.get();
    // The image opens with a table of 32-bit record offsets; that of function 3 is at byte 12.
    uint32_t offset = word(image_, int(number));
    auto info = std::make_unique<FunctionInfo>();
    info->external = external;
    if (external) {
        auto rec = readExternalRecord(image_, imageSize_, offset);
        if (!rec)
            return nullptr;
        // Both names are found among the constants by their slot keys. The first non-empty text
        // for a key wins. Should the two keys be equal, the first match becomes the DLL's name and
        // the next one the symbol's.
        for (const ConstantPair& pair : rec->constants) {
            auto text = readConstantText(image_, imageSize_, rec->dataOffset + pair.offset);
            if (text && pair.slot == rec->dllKey && info->dllName.empty())
                info->dllName = *text;
            else if (text && pair.slot == rec->nameKey && info->symbolName.empty())
                info->symbolName = *text;
        }
        info->parameterTypes = rec->parameterTypes;
        info->resultType = rec->resultType;
    } else {
        auto rec = readFunctionRecord(image_, imageSize_, offset, number == 0);
        if (!rec)
            return nullptr;
        // A frame needs room for its fixed slots even if the record declares fewer, because doCall
        // and startProgram write them without a check.
        info->frameSlots = std::max(rec->frameSlots, minimumFrameSlots);
        // At this limit a frame takes 64 MB, and its byte size is well within 32 bits.
        if (info->frameSlots > (1u << 24))
            return nullptr;
        // Checked once here, so that doCall can store arguments through these slots without
        // testing them again.
        for (uint32_t slot : rec->parameterSlots)
            if (slot >= info->frameSlots)
                return nullptr;
        info->parameterSlots = rec->parameterSlots;
        for (const ConstantPair& pair : rec->constants) {
            if (pair.slot >= info->frameSlots)
                return nullptr;
            // Constants are not copied: the slot will hold the address of the record inside the
            // image itself.
            info->constants.emplace_back(pair.slot, imageStart_ + rec->dataOffset + pair.offset);
        }
        info->codeOffset = rec->codeOffset;
        // Only the main program's record, number 0, declares the global area; other records leave
        // the count as it was.
        globalSlotsDeclared_ = number == 0 ? rec->globalSlots : globalSlotsDeclared_;
    }
    // Reached only by a record that passed its checks. A refused one is not remembered and is read
    // again the next time it is named.
    cached = std::move(info);
    return cached.get();
}

// Allocates a zeroed frame without putting it on frames_; the caller must push it or hand it to
// freeFrame. `out` keeps its old value on failure.
bool VmContext::enterFrame(const FunctionInfo& info, uint32_t number, Frame& out)
{
    uint32_t slots = info.frameSlots;
    GuestAddr addr = memory_.allocateZeroed(slots * 4);
    if (addr == 0)
        return false;
    // The frame is kept under both addresses: the guest one for native code and the caller link,
    // the host one for access from here.
    out = {addr, slots, reinterpret_cast<uint32_t*>(memory_.hostPointer(addr, slots * 4)), number};
    return true;
}

void VmContext::freeFrame(Frame& frame) { memory_.release(frame.addr); }

// START: the main frame, the global area and the main program's constants.
VmContext::Step VmContext::startProgram()
{
    // A START instruction can come in the middle of a run, with frames still open; the run then
    // begins again from a single main frame.
    for (Frame& f : frames_)
        freeFrame(f);
    frames_.clear();
    if (image_ == nullptr || functionCount_ == 0)
        return damaged("the function table is missing");
    const FunctionInfo* main = loadFunction(0, false);
    if (main == nullptr)
        return damaged("the main program's record does not fit in the image");
    Frame frame;
    if (!enterFrame(*main, 0, frame))
        return end(EndReason::Error);
    uint32_t globals = globalSlotsDeclared_;
    if (globals > 0) {
        // Keeps globals * 4 within 32 bits: the largest count allowed gives 1 GB.
        if (globals > (1u << 28))
            return end(EndReason::Error);
        globalFirst_ = memory_.allocateZeroed(globals * 4);
        if (globalFirst_ == 0)
            return end(EndReason::Error);
        // The address of the last byte, not one past it: 10 globals at 0x1000 end at 0x1027.
        globalLast_ = globalFirst_ + globals * 4 - 1;
        globals_ = reinterpret_cast<uint32_t*>(memory_.hostPointer(globalFirst_, globals * 4));
        globalSlots_ = globals;
    }
    for (const auto& [slot, record] : main->constants)
        frame.slots[slot] = record;
    frame.slots[slotResume] = main->codeOffset;
    frame.slots[slotGlobals] = globalFirst_;
    frames_.push_back(frame);
    return Step::Continue;
}

VmContext::Step VmContext::execute()
{
    for (;;) {
        // Looked up again for every instruction, since calls, returns and START change frames_ and
        // may move its elements.
        Frame& frame = frames_.back();
        uint32_t pc = frame.slots[slotResume];
        // Testing the size first keeps imageSize_ - 4 from wrapping below zero, which would let
        // any offset through.
        if (imageSize_ < 4 || pc > imageSize_ - 4)
            return damaged("the next instruction lies outside the image (offset " + std::to_string(pc) + ")");
        const uint8_t* ins = image_ + pc;
        // One unit is spent per instruction, across turns. The run ends with an error and no
        // message when the count reaches zero.
        if (--budgetLeft_ == 0)
            return end(EndReason::Error);
        Step step;
        // The opcode is compared as a signed byte, so 0xFF would match a constant of -1.
        switch (int8_t(ins[0])) {
        case opReturn:
        case opEndFunction: step = doReturn(); break;
        case opCall: step = doCall(ins); break;
        case opNative: step = doNative(); break;
        case opCommand: step = doCommand(ins); break;
        case opStart: step = startProgram(); break;
        case opStrAssign: step = doStrAssign(ins); break;
        case opStrConcat: step = doStrConcat(ins); break;
        case opStrCompare: step = doStrCompare(ins); break;
        case opExfuncCall: step = doExfuncCall(ins); break;
        default: step = fail(ErrorCode::InternalError); break;
        }
        // Yield comes only from doCommand, after slotResume has moved on; any other step that
        // leaves here has ended the run.
        if (step != Step::Continue)
            return step;
    }
}

// Calls a function of the program: its frame is filled with the arguments, then the constants,
// then the links back to the caller, and becomes the top frame. execute goes on at the callee's
// first instruction.
VmContext::Step VmContext::doCall(const uint8_t* ins)
{
    uint32_t pc = frames_.back().slots[slotResume];
    uint32_t number = word(ins, 1);
    const FunctionInfo* info = loadFunction(number, false);
    if (info == nullptr)
        return damaged("CALL names function " + std::to_string(number) + ", which has no usable record");
    // Opcode, function number and result slot take 12 bytes, then 4 per argument: 24 for three.
    // The 64-bit sum cannot wrap in the check against the image size.
    uint64_t length = 12 + 4 * uint64_t(info->parameterSlots.size());
    if (pc + length > imageSize_)
        return damaged("a CALL runs past the end of the image");
    Frame callee;
    if (!enterFrame(*info, number, callee))
        return fail(ErrorCode::OutOfMemory);
    Frame& caller = frames_.back();
    for (size_t i = 0; i < info->parameterSlots.size(); ++i) {
        uint32_t operand = word(ins, 3 + int(i));
        if (operand >= caller.slotCount) {
            // The new frame is not on frames_ yet, so nothing else would release it.
            freeFrame(callee);
            return damaged("a CALL argument names slot " + std::to_string(operand) + " of a frame of " +
                           std::to_string(caller.slotCount));
        }
        // Operand 0 stands for a missing argument and passes 0. A string goes over as its record
        // address, so caller and callee share the record until storeString gives one of them
        // another.
        callee.slots[info->parameterSlots[i]] = operand == 0 ? 0 : caller.slots[operand];
    }
    for (const auto& [slot, record] : info->constants)
        callee.slots[slot] = record;
    // The fixed slots come after arguments and constants, so a record that names one of them
    // cannot replace the links written here.
    callee.slots[slotResume] = info->codeOffset;
    callee.slots[slotCaller] = caller.addr;
    callee.slots[slotResultTarget] = word(ins, 2);
    callee.slots[slotGlobals] = caller.slots[slotGlobals];
    callee.slots[slotReserved] = 0;
    callee.slots[slotOwnedStrings] = 0;
    // Must precede the push, which may move the frames and leave `caller` dangling. It makes the
    // caller go on after the CALL once the callee returns.
    caller.slots[slotResume] = pc + uint32_t(length);
    frames_.push_back(callee);
    return Step::Continue;
}

// Ends the run from the main frame. Otherwise it hands the result to the caller, frees the strings
// the callee's frame owns and drops the frame.
VmContext::Step VmContext::doReturn()
{
    if (frames_.size() == 1)
        return end(EndReason::Finished);
    // A copy, so the addresses in it can be used whatever happens to the vector.
    Frame callee = frames_.back();
    Frame& caller = frames_[frames_.size() - 2];
    uint32_t resultSlot = callee.slots[slotResultTarget];
    if (resultSlot >= caller.slotCount)
        return damaged("a function returns into slot " + std::to_string(resultSlot) + " of a frame of " +
                       std::to_string(caller.slotCount));
    bool copied = false;
    GuestAddr record = callee.slots[slotOwnedStrings];
    for (uint32_t walked = 0; record != 0; ++walked) {
        uint32_t capacity;
        // Checked before the record's link is read or its block released, so a stray address in
        // the list ends the run instead of being freed.
        if (walked > maxListWalk || !isRecordBlock(record, capacity))
            return damaged("a function's string list is broken");
        // Read now, because the record is released before the loop moves on.
        GuestAddr next = recordWord(memory_, record, stringLinkOffset);
        // The result is a string the callee owns and is about to lose: its text is copied into a
        // record of the caller's before the release below. Passing on the address alone would
        // leave the caller with freed memory.
        if (resultSlot != 0 && !copied && record == callee.slots[slotResult]) {
            std::string_view text = recordText(record);
            if (!storeString(&caller.slots[resultSlot], false, &caller, text.data(), uint32_t(text.size()),
                             storeHeadroom))
                return fail(ErrorCode::OutOfMemory);
            copied = true;
        }
        memory_.release(record);
        record = next;
    }
    // A number, an image constant or a record owned elsewhere outlives the callee's frame, so the
    // slot value is passed on as it is.
    if (resultSlot != 0 && !copied)
        caller.slots[resultSlot] = callee.slots[slotResult];
    freeFrame(callee);
    frames_.pop_back();
    return Step::Continue;
}

// Runs the machine code that follows the instruction. The chunk gets the frame's guest address;
// execute then goes on from whatever slotResume holds when it returns.
VmContext::Step VmContext::doNative()
{
    Frame& frame = frames_.back();
    // Steps over the 4-byte instruction word, so that slotResume gives the start of the chunk.
    frame.slots[slotResume] += 4;
    if (engine_ == nullptr)
        return damaged("native code cannot run: no native engine is available");
    uint32_t chunkOffset = frame.slots[slotResume];
    // The two marks have to stay a pair around the call: the count is odd between them, and one
    // missed would make idle time look like a running chunk.
    turnWatch_.enterNative();
    platform::NativeOutcome outcome = engine_->call(imageStart_ + chunkOffset, frame.addr);
    turnWatch_.leaveNative();
    if (outcome.fault == platform::NativeFault::None)
        return Step::Continue;
    char text[256];
    // Worked out in 64 bits so that an address below the image comes out negative. With the image
    // at 0x500000, a fault at 0x500010 is reported as offset 0x10.
    int64_t offset = int64_t(outcome.eip) - int64_t(imageStart_);
    if (offset >= 0 && offset < int64_t(imageSize_))
        std::snprintf(text, sizeof text, "The program stopped: %s in native code at image offset 0x%llX",
                      platform::describeNativeFault(outcome.fault), static_cast<unsigned long long>(offset));
    else
        std::snprintf(text, sizeof text,
                      "The program stopped: %s in native code at address 0x%08X, outside the image (the chunk "
                      "started at image offset 0x%X)",
                      platform::describeNativeFault(outcome.fault), outcome.eip, chunkOffset);
    std::string message = text;
    if (outcome.fault == platform::NativeFault::ReadUnmapped || outcome.fault == platform::NativeFault::WriteUnmapped) {
        std::snprintf(text, sizeof text, " (address 0x%08X)", outcome.accessAddress);
        message += text;
    }
    message += ".";
    return failWith(message);
}

// Reads the operands into args_, calls the handler in the host phase and stores its value
// according to the type the command's row gives for the result.
VmContext::Step VmContext::doCommand(const uint8_t* ins)
{
    Frame& frame = frames_.back();
    uint32_t pc = frame.slots[slotResume];
    uint32_t number = word(ins, 1);
    if (number == 0 || number >= uint32_t(commandCount))
        return fail(ErrorCode::InternalError);
    const CommandRow& row = state_.commandRows[number];
    // argumentCount includes the result. With 3, the instruction takes 24 bytes: word 3 names the
    // result slot, and words 4 and 5 fill args_[0] and args_[1].
    uint32_t length = 12 + 4 * uint32_t(row.argumentCount);
    if (pc + uint64_t(length) > imageSize_)
        return damaged("a COMMAND runs past the end of the image");
    // Set before anything can call reportError, which uses it to pick the command's row.
    currentCommand_ = int(number);
    uint32_t result = word(ins, 3);
    resultSlot_ = result;
    for (int i = 1; i < row.argumentCount; ++i) {
        uint32_t operand = word(ins, 3 + i);
        if (operand >= frame.slotCount)
            return damaged(std::string(row.name) + " names slot " + std::to_string(operand) + " of a frame of " +
                           std::to_string(frame.slotCount));
        args_[i - 1] = operand == 0 ? 0 : frame.slots[operand];
    }
    if (result >= frame.slotCount)
        return damaged(std::string(row.name) + " stores its result in slot " + std::to_string(result) +
                       " of a frame of " + std::to_string(frame.slotCount));
    if (row.needsSetup && !state_.graphicsReady) {
        reportError(ErrorCode::BeforeSetup);
        return end(EndReason::Error);
    }
    // Cleared per command, so a request made by an earlier handler cannot end this turn.
    yieldRequested_ = false;
    uint32_t value;
    {
        // The braces bring the thread back to the Program phase before the result is stored;
        // execute expects to be in that phase.
        HandlerCall call(turnWatch_);
        value = handlers_[number](*this);
    }
    Frame& current = frames_.back();
    // A stop asked for during the handler wins over its return value, which is then neither judged
    // nor stored.
    if (stopReason_ != EndReason::None)
        return end(stopReason_);
    if (resultEndsProgram(row.resultKind, value))
        return end(EndReason::Error);
    switch (row.typeCodes[0]) {
    case TypeCode::String:
        if (result != 0) {
            std::string_view text = recordText(value);
            // The text is copied into a record of the frame's own. A handler may return a
            // temporary from makeTemp, whose ring entry is used again later. Value 0 means no text
            // and empties the variable.
            bool stored = value == 0 ? storeString(&current.slots[result], false, &current, nullptr, 0, storeHeadroom)
                                     : storeString(&current.slots[result], false, &current, text.data(),
                                                   uint32_t(text.size()), storeHeadroom);
            if (!stored)
                return fail(ErrorCode::OutOfMemory);
        }
        break;
    case TypeCode::Int:
    case TypeCode::Float:
        if (result != 0)
            current.slots[result] = value;
        break;
    case TypeCode::None: break;
    }
    // Moved on even when the command yields, so the next turn starts with the instruction after
    // it.
    current.slots[slotResume] = pc + length;
    return yieldRequested_ ? Step::Yield : Step::Continue;
}

// The variable a string operand names, or null when it lies outside its frame
// or the global area. `global` tells which of the two it is in.
uint32_t* VmContext::stringOperand(const uint8_t* ins, bool first, uint32_t index, uint32_t elementOffset,
                                   bool& global)
{
    Frame& frame = frames_.back();
    uint32_t mode = word(ins, 1);
    // STR_COMPARE carries an extra operator word before its operands, which pushes its flags from
    // word 5 to word 6.
    uint32_t flags = word(ins, (ins[0] == opStrCompare) ? 6 : 5);
    bool element = first ? (mode & 0x20) != 0 : (mode & 0x02) != 0;
    global = (flags & (first ? firstGlobalBit : secondGlobalBit)) != 0;
    // 64 bits wide, so that a huge element number plus an offset fails the range checks below
    // instead of wrapping to a low slot.
    uint64_t slot;
    if (!element) {
        slot = index;
    } else if (global) {
        // For a global element the number comes from a fixed slot of the frame, and `index` is not
        // used.
        slot = uint64_t(frame.slots[first ? slotFirstElement : slotSecondElement]) + elementOffset;
    } else {
        if (index >= frame.slotCount)
            return nullptr;
        // For a local element, slot `index` holds the element's number: with 40 in slot 12 and an
        // offset of 3, the operand is slot 43.
        slot = uint64_t(frame.slots[index]) + elementOffset;
    }
    if (global)
        return slot < globalSlots_ ? &globals_[slot] : nullptr;
    return slot < frame.slotCount ? &frame.slots[slot] : nullptr;
}

// Copies the text rather than the record address, so the two variables do not come to share a
// record.
VmContext::Step VmContext::doStrAssign(const uint8_t* ins)
{
    Frame& frame = frames_.back();
    if (frame.slots[slotResume] + 24ull > imageSize_)
        return damaged("STR_ASSIGN runs past the end of the image");
    bool targetGlobal, sourceGlobal;
    uint32_t* target = stringOperand(ins, true, word(ins, 2), word(ins, 4), targetGlobal);
    uint32_t* source = stringOperand(ins, false, word(ins, 3), 0, sourceGlobal);
    if (target == nullptr || source == nullptr)
        return damaged("STR_ASSIGN names a variable outside its frame or the global area");
    bool stored;
    // An unset source empties the target; the null text tells storeString so.
    if (*source == 0) {
        stored = storeString(target, targetGlobal, &frame, nullptr, 0, storeHeadroom);
    } else {
        std::string_view text = recordText(*source);
        stored = storeString(target, targetGlobal, &frame, text.data(), uint32_t(text.size()), storeHeadroom);
    }
    if (!stored)
        return fail(ErrorCode::OutOfMemory);
    frame.slots[slotResume] += 24;
    return Step::Continue;
}

VmContext::Step VmContext::doStrConcat(const uint8_t* ins)
{
    Frame& frame = frames_.back();
    if (frame.slots[slotResume] + 24ull > imageSize_)
        return damaged("STR_CONCAT runs past the end of the image");
    bool g1, g2;
    uint32_t* first = stringOperand(ins, true, word(ins, 2), 0, g1);
    uint32_t* second = stringOperand(ins, false, word(ins, 3), 0, g2);
    uint32_t result = word(ins, 4);
    if (first == nullptr || second == nullptr || result >= frame.slotCount)
        return damaged("STR_CONCAT names a variable outside its frame or the global area");
    std::string_view a = recordText(*first), b = recordText(*second);
    // Joined outside guest memory first, since the result may be one of the operands, and storing
    // it could overwrite or move the text still being read.
    scratch_.assign(a);
    scratch_.append(b);
    if (!storeString(&frame.slots[result], false, &frame, scratch_.data(), uint32_t(scratch_.size()),
                     concatHeadroom))
        return end(EndReason::Error);
    frame.slots[slotResume] += 24;
    return Step::Continue;
}

VmContext::Step VmContext::doStrCompare(const uint8_t* ins)
{
    Frame& frame = frames_.back();
    if (frame.slots[slotResume] + 28ull > imageSize_)
        return damaged("STR_COMPARE runs past the end of the image");
    bool g1, g2;
    uint32_t* first = stringOperand(ins, true, word(ins, 3), 0, g1);
    uint32_t* second = stringOperand(ins, false, word(ins, 4), 0, g2);
    uint32_t result = word(ins, 5);
    if (first == nullptr || second == nullptr || result >= frame.slotCount)
        return damaged("STR_COMPARE names a variable outside its frame or the global area");
    std::string_view a = recordText(*first), b = recordText(*second);
    int order = compareSjis(a, b);
    bool holds;
    // The operator is the low byte of word 2. Any code not listed yields false.
    switch (ins[8]) {
    case 42: holds = order > 0; break;
    case 43: holds = order < 0; break;
    case 44: holds = order >= 0; break;
    case 45: holds = order <= 0; break;
    case 46: holds = order != 0; break;
    case 48: holds = order == 0; break;
    default: holds = false; break;
    }
    // True is all bits set, -1 as a signed number, so a bitwise NOT turns it into false and back.
    frame.slots[result] = holds ? 0xFFFFFFFFu : 0;
    frame.slots[slotResume] += 28;
    return Step::Continue;
}

// Calls a function in a DLL: finds or loads the library, looks the symbol up, converts the
// arguments and stores the result in the current frame.
VmContext::Step VmContext::doExfuncCall(const uint8_t* ins)
{
    uint32_t pc = frames_.back().slots[slotResume];
    uint32_t number = word(ins, 1);
    const FunctionInfo* info = loadFunction(number, true);
    if (info == nullptr)
        return damaged("EXFUNC_CALL names function " + std::to_string(number) + ", which has no usable record");
    size_t count = info->parameterTypes.size();
    uint64_t length = 12 + 4 * uint64_t(count);
    if (pc + length > imageSize_)
        return damaged("an EXFUNC_CALL runs past the end of the image");
    Frame& frame = frames_.back();
    uint32_t result = word(ins, 2);
    if (result >= frame.slotCount)
        return damaged("an EXFUNC_CALL stores its result outside its frame");

    // Libraries run host code from loading on: the watchdog keeps away.
    HostSection host(turnWatch_);
    LibraryCacheEntry* entry = nullptr;
    // Matched byte for byte on the name as written, so two spellings of one library get two
    // entries.
    for (LibraryCacheEntry& e : state_.libraryCache)
        if (e.name == info->dllName) {
            entry = &e;
            break;
        }
    // Asked only after the cache: a library already in it can be called even while loading is
    // turned off.
    if (entry == nullptr && !state_.foreignCallsAllowed)
        return failNamed(ErrorCode::LibraryNotFound, info->dllName);
    if (entry == nullptr) {
        void* module = platform::openLibrary(platform::sjisToUtf8(info->dllName), state_.gameFolder);
        if (module == nullptr)
            return failNamed(ErrorCode::LibraryNotFound, info->dllName);
        // The pointer is taken after the insert, which shifts the elements and may reallocate the
        // vector.
        state_.libraryCache.insert(state_.libraryCache.begin(), {info->dllName, module});
        entry = &state_.libraryCache.front();
    }
    void* symbol = platform::findSymbol(entry->module, info->symbolName);
    if (symbol == nullptr)
        return failNamed(ErrorCode::LibraryFunctionNotFound, info->symbolName);

    // Operands hold the arguments last first; parameter j's type is in the record.
    static const char emptyText[] = "";
    std::vector<platform::ForeignArg> foreignArgs(count);
    for (size_t k = 0; k < count; ++k) {
        uint32_t operand = word(ins, 3 + int(k));
        if (operand >= frame.slotCount)
            return damaged("an EXFUNC_CALL argument lies outside its frame");
        // With three arguments, operand 0 becomes argument 2 and operand 2 becomes argument 0.
        size_t j = count - 1 - k;
        uint32_t value = operand == 0 ? 0 : frame.slots[operand];
        if (info->parameterTypes[j] == 1) {
            foreignArgs[j] = platform::ForeignArg::integerArg(int32_t(value));
        } else {
            // The function gets a pointer into guest memory, not a copy, so what it writes there
            // changes the program's own text. An address that does not translate gives an empty
            // text in place of null.
            uint8_t* text = value > 0xFFFFFFEFu ? nullptr : memory_.hostPointer(value + stringTextOffset, 1);
            foreignArgs[j] = platform::ForeignArg::pointerArg(text ? static_cast<void*>(text)
                                                               : const_cast<char*>(emptyText));
        }
    }
    platform::ForeignResult kind = info->resultType == 1   ? platform::ForeignResult::Int32
                                   : info->resultType == 2 ? platform::ForeignResult::Text
                                                           : platform::ForeignResult::Void;
    platform::ForeignValue returned = platform::callForeign(symbol, kind, foreignArgs);
    if (returned.fault != platform::ForeignFault::None)
        return failWith(externalFaultMessage(*info, returned));
    Frame& current = frames_.back();
    if (result != 0 && kind == platform::ForeignResult::Int32) {
        current.slots[result] = uint32_t(returned.int32);
    } else if (result != 0 && kind == platform::ForeignResult::Text) {
        // Copied into a guest record, because the program can only address its own memory.
        // storeString itself refuses lengths it cannot hold.
        bool stored = storeString(&current.slots[result], false, &current, returned.text,
                                  uint32_t(std::min<size_t>(returned.textLength, 0xFFFFFFFFu)), storeHeadroom);
        if (!stored)
            return fail(ErrorCode::OutOfMemory);
    }
    current.slots[slotResume] = pc + uint32_t(length);
    return Step::Continue;
}

// Names the external function and the fault that ended it, as a fault in
// native code is reported; an access inside the program's memory is given as
// the program's own address.
std::string VmContext::externalFaultMessage(const FunctionInfo& info, const platform::ForeignValue& outcome) const
{
    std::string message = "The program stopped: " + std::string(platform::describeForeignFault(outcome.fault)) +
                          " in the external function " + platform::sjisToUtf8(info.symbolName) + " of " +
                          platform::sjisToUtf8(info.dllName);
    auto* address = static_cast<const uint8_t*>(outcome.faultAddress);
    bool memoryFault = outcome.fault == platform::ForeignFault::MemoryAccess ||
                       outcome.fault == platform::ForeignFault::BusError ||
                       outcome.fault == platform::ForeignFault::UnreadableText;
    // Subtracting the base turns a host address into the program's own: base + 0x1234 is shown as
    // 0x00001234. Addresses more than 4 GB above the base are left out of the message.
    if (memoryFault && address >= memory_.base() && uint64_t(address - memory_.base()) <= 0xFFFFFFFFu) {
        char text[32];
        std::snprintf(text, sizeof text, " (address 0x%08X)", uint32_t(address - memory_.base()));
        message += text;
    }
    return message + ".";
}

// A record the player allocated (a block big enough for its capacity),
// as opposed to an image constant or a stray value.
bool VmContext::isRecordBlock(GuestAddr record, uint32_t& capacity) const
{
    uint32_t block = memory_.blockSize(record);
    // Also turns away addresses for which blockSize gives 0, and keeps the subtraction below from
    // wrapping.
    if (block < stringHeaderSize + 1)
        return false;
    capacity = recordWord(memory_, record, stringCapacityOffset);
    return capacity <= block - (stringHeaderSize + 1);
}

// Tells whether the record is on the frame's own list. False leads storeString to allocate a new
// record and leave this one alone, as another frame may still use it.
bool VmContext::ownsRecord(const Frame& frame, GuestAddr record) const
{
    GuestAddr r = frame.slots[slotOwnedStrings];
    for (uint32_t walked = 0; r != 0 && walked < maxListWalk; ++walked) {
        if (r == record)
            return true;
        if (memory_.hostPointer(r, stringHeaderSize) == nullptr)
            return false;
        r = recordWord(memory_, r, stringLinkOffset);
    }
    return false;
}

// Takes a record off the frame's list without freeing it; a record that is not on the list changes
// nothing.
void VmContext::unlinkOwned(Frame& frame, GuestAddr record)
{
    // Points at whichever word leads to the current record, the frame slot or the link of the
    // record before, so the head needs no special case. Removing B from A, B, C makes A's link
    // point to C.
    uint32_t* link = &frame.slots[slotOwnedStrings];
    for (uint32_t walked = 0; *link != 0 && walked < maxListWalk; ++walked) {
        uint8_t* header = memory_.hostPointer(*link, stringHeaderSize);
        if (header == nullptr)
            return;
        if (*link == record) {
            std::memcpy(link, header + stringLinkOffset, 4);
            return;
        }
        link = reinterpret_cast<uint32_t*>(header + stringLinkOffset);
    }
}

// The string store: the one way a variable receives a new text. `text` null
// means no source string. A record is reused in place when it is big enough;
// it is regrown only when this variable's own frame owns it (or, for a global,
// when it is not a temporary): a callee assigning to a parameter that shares its
// caller's record gets a record of its own, so the caller's stays valid. Image
// constants are never written.
bool VmContext::storeString(uint32_t* slot, bool global, Frame* owner, const char* text, uint32_t length,
                            uint32_t headroom)
{
    GuestAddr record = *slot;
    uint32_t capacity = 0;
    bool ours = record != 0 && isRecordBlock(record, capacity);
    // Emptying keeps a record of ours and its capacity for later texts; an image constant or stray
    // value is dropped from the variable instead.
    if (text == nullptr) {
        if (ours)
            setRecordText(memory_, record, nullptr, 0);
        else
            *slot = 0;
        return true;
    }
    // A 10-byte text with a headroom of 65 needs capacity 75 and a block of 139 bytes. An 11-byte
    // one then needs 76, so it no longer fits in place.
    uint64_t need = uint64_t(length) + headroom;
    if (need + blockSlack > 0x7FFFFFFF)
        return false;
    // Ownership is not asked here: variables that share this record all see the new text.
    if (ours && capacity >= need) {
        setRecordText(memory_, record, text, length);
        return true;
    }
    bool grow = false;
    if (ours)
        grow = global ? recordWord(memory_, record, stringLinkOffset) != tempLink : ownsRecord(*owner, record);
    // The new block, whether moved or newly allocated. Without growing, the old record is left
    // untouched for whoever else refers to it.
    GuestAddr fresh;
    if (grow) {
        // The source may live inside the record that is about to move.
        const uint8_t* block = memory_.hostPointer(record, stringHeaderSize + capacity + 1);
        if (reinterpret_cast<const uint8_t*>(text) >= block &&
            reinterpret_cast<const uint8_t*>(text) < block + stringHeaderSize + capacity + 1) {
            // Reallocating may free the old block, so the text is saved first and read from the
            // copy.
            scratch_.assign(text, length);
            text = scratch_.data();
        }
        // Done while the old header can still be read; after a move the list would lead through
        // freed memory.
        if (!global)
            unlinkOwned(*owner, record);
        fresh = memory_.reallocate(record, uint32_t(need + blockSlack));
        if (fresh == 0) {
            if (!global) {
                // A failed reallocation leaves the old record in place, so it goes back to the
                // head of the list and is still freed when the function returns.
                setRecordWord(memory_, record, stringLinkOffset, owner->slots[slotOwnedStrings]);
                owner->slots[slotOwnedStrings] = record;
            }
            return false;
        }
    } else {
        fresh = memory_.allocate(uint32_t(need + blockSlack));
        if (fresh == 0)
            return false;
    }
    // Takes the old list head as its link, so it has to run before the slot below is replaced. A
    // global's record gets link 0, which is not tempLink, and so may be regrown by a later store.
    setRecordHeader(memory_, fresh, uint32_t(need), global ? 0 : owner->slots[slotOwnedStrings]);
    if (!global)
        owner->slots[slotOwnedStrings] = fresh;
    setRecordText(memory_, fresh, text, length);
    *slot = fresh;
    return true;
}

// Lends an empty record with room for n bytes from a ring. It stays valid until tempRingSize
// further calls come round to it again, so a text to be kept has to be copied. Returns 0 after
// reporting when memory runs out.
GuestAddr VmContext::makeTemp(uint32_t n)
{
    GuestAddr& entry = ring_[ringIndex_];
    uint32_t capacity = entry != 0 ? recordWord(memory_, entry, stringCapacityOffset) : 0;
    // Entries grow but do not shrink, so short texts mostly reuse the block that is there. For an
    // empty entry, reallocate is given address 0 and supplies a new block.
    if (entry == 0 || capacity < n) {
        // The limit keeps n + blockSlack below 2 GB and stops the addition from wrapping.
        GuestAddr grown = n > 0x7FFFFF00u ? 0 : memory_.reallocate(entry, n + blockSlack);
        if (grown == 0) {
            reportError(ErrorCode::NotEnoughMemory);
            return 0;
        }
        // Stored only on success: after a failure the entry keeps its old block and the ring does
        // not advance.
        entry = grown;
        setRecordHeader(memory_, entry, n, tempLink);
    }
    GuestAddr record = entry;
    ringIndex_ = ringIndex_ == tempRingSize - 1 ? 0 : ringIndex_ + 1;
    setRecordText(memory_, record, nullptr, 0);
    return record;
}

// Puts a copy of the text in a temporary. The text must not lie in the ring entry due next, as
// makeTemp empties or moves that one before the copy is made.
GuestAddr VmContext::makeTempText(std::string_view text)
{
    // Cut to the largest length makeTemp accepts, which also makes the conversion to 32 bits
    // lossless.
    uint32_t length = uint32_t(std::min<size_t>(text.size(), 0x7FFFFF00u));
    GuestAddr record = makeTemp(length);
    if (record == 0)
        return 0;
    setRecordText(memory_, record, text.data(), length);
    return record;
}

}  // namespace vm
