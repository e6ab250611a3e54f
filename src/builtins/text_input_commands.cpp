#include "builtins/text_input_commands.h"

#include "builtins/text_input.h"
#include "platform/os/text_codec.h"
#include "vm/error_codes.h"
#include "vm/vm_context.h"

namespace builtins {

using vm::ErrorCode;
using vm::VmContext;

namespace {

constexpr uint32_t minusOne = 0xFFFFFFFFu;

TextInputState* textInput(VmContext& vm) { return vm.subsystem<TextInputState>(); }

// A string result: a temporary holding `text`, or 0 (no string) when none
// could be had; the lack of memory has then been reported.
uint32_t textResult(VmContext& vm, std::string_view text) { return vm.makeTempText(text); }

// S@IMESETMODE: 0 closes the input method, 1..5 open it in that mode.
uint32_t cmdSImeSetMode(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    int32_t mode = vm.argInt(0);
    if (mode < 0 || mode > 5) {
        vm.reportError(ErrorCode::BadParameter);
        return minusOne;
    }
    if (state != nullptr)
        setMode(*state, mode);
    return 0;
}

// S@IMEGETMODE: the input method's mode, 0 when it is closed.
uint32_t cmdSImeGetMode(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    return state != nullptr ? uint32_t(currentMode(*state)) : 0;
}

// S@IMEGETSTR: 0 arms the capture and gives the message loop its turn (no
// string); n reads clause n of the composition.
uint32_t cmdSImeGetStr(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (vm.argInt(0) == 0) {
        if (state != nullptr)
            armCapture(*state);
        vm.requestYield();
        return 0;
    }
    if (state == nullptr)
        return textResult(vm, "");
    refreshSnapshot(*state);
    return textResult(vm, clauseText(*state, vm.argInt(0)));
}

// S@IMEGETSTATE: 3 for the clause being converted, 2 for another, 0 for none.
uint32_t cmdSImeGetState(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (state == nullptr)
        return 0;
    refreshSnapshot(*state);
    return clauseState(*state, vm.argInt(0));
}

// S@IMEGETRESULT: the committed text, once; no string (and a yield) while
// nothing is waiting.
uint32_t cmdSImeGetResult(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (state == nullptr || state->result.empty()) {
        vm.requestYield();
        return 0;
    }
    uint32_t text = textResult(vm, state->result);
    state->result.clear();
    return text != 0 ? text : minusOne;
}

// S@IMEGETLIST: candidate n of the list the input method opened.
uint32_t cmdSImeGetList(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    return textResult(vm, state != nullptr ? candidateText(*state, vm.argInt(0)) : "");
}

// S@IMESETSELECT: asks the input method for candidate n.
uint32_t cmdSImeSetSelect(VmContext& vm)
{
    if (TextInputState* state = textInput(vm))
        selectCandidate(*state, vm.argInt(0));
    return 0;
}

// S@IMESETEDITMODE: 1 turns the editor on, 0 off; the line survives both.
uint32_t cmdSImeSetEditMode(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (state != nullptr && (vm.argInt(0) == 0 || vm.argInt(0) == 1))
        state->editMode = vm.argInt(0) == 1;
    return 0;
}

// S@IMEGETEDITSTR: 0 arms the capture as S@IMEGETSTR 0 does; n reads segment
// n of the edit line (no string outside edit mode).
uint32_t cmdSImeGetEditStr(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (vm.argInt(0) == 0) {
        if (state != nullptr)
            armCapture(*state);
        vm.requestYield();
        return 0;
    }
    if (state == nullptr || !state->editMode)
        return 0;
    refreshSnapshot(*state);
    return textResult(vm, editSegment(*state, vm.argInt(0)).text);
}

// S@IMEGETEDITSTATE: 1 line text, 2 clause, 3 target clause, 0 past the end.
uint32_t cmdSImeGetEditState(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (state == nullptr || !state->editMode)
        return 0;
    refreshSnapshot(*state);
    return editSegment(*state, vm.argInt(0)).state;
}

// S@IMEGETEDITRESULT: the line ended by Enter, once; no string otherwise.
uint32_t cmdSImeGetEditResult(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    if (state == nullptr || state->committedLine.empty())
        return 0;
    uint32_t text = textResult(vm, state->committedLine);
    state->committedLine.clear();
    return text;
}

// S@IMEGETEDITCOLUMN: the cursor's byte position in the line.
uint32_t cmdSImeGetEditColumn(VmContext& vm)
{
    TextInputState* state = textInput(vm);
    return state != nullptr ? state->cursor : 0;
}

// S@KANJICHK: 1 when the text starts with a double-byte character.
uint32_t cmdSKanjiChk(VmContext& vm)
{
    std::string_view text = vm.argText(0);
    return !text.empty() && platform::isSjisLeadByte(uint8_t(text[0])) ? 1 : 0;
}

// S@IMESETEDITLEN: the longest the line may grow by committed text; a
// negative length allows none.
uint32_t cmdSImeSetEditLen(VmContext& vm)
{
    if (TextInputState* state = textInput(vm))
        state->maxLength = vm.argInt(0) < 0 ? 0 : uint32_t(vm.argInt(0));
    return 0;
}

constexpr vm::CommandBinder bind{vm::CommandFamily::TextInput};
constexpr vm::CommandBinding bindings[] = {
    bind("S@IMESETMODE", cmdSImeSetMode),       bind("S@IMEGETMODE", cmdSImeGetMode),
    bind("S@IMEGETSTR", cmdSImeGetStr),         bind("S@IMEGETSTATE", cmdSImeGetState),
    bind("S@IMEGETRESULT", cmdSImeGetResult),   bind("S@IMEGETLIST", cmdSImeGetList),
    bind("S@IMESETSELECT", cmdSImeSetSelect),   bind("S@IMESETEDITMODE", cmdSImeSetEditMode),
    bind("S@IMEGETEDITSTR", cmdSImeGetEditStr), bind("S@IMEGETEDITSTATE", cmdSImeGetEditState),
    bind("S@IMEGETEDITRESULT", cmdSImeGetEditResult), bind("S@IMEGETEDITCOLUMN", cmdSImeGetEditColumn),
    bind("S@KANJICHK", cmdSKanjiChk),           bind("S@IMESETEDITLEN", cmdSImeSetEditLen),
};
static_assert(vm::eachCommandOnce(bindings));

}  // namespace

std::span<const vm::CommandBinding> textInputCommands() { return bindings; }

}  // namespace builtins
