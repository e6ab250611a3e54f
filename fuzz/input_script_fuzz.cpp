// Input scripts come from the user's environment: any bytes must give events
// or a message naming the line, never a crash. The events are then typed into
// the edit line and captured as a program arming every event would, with the
// clauses, segments and candidates read after each.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/input_script.h"
#include "builtins/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app::InputScript script;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!script.parse(text, error))
        return 0;
    auto ime = platform::createLocalInputMethod();
    builtins::TextInputState state(ime.get());
    state.editMode = true;
    state.maxLength = 64;
    platform::WindowEvent said;
    for (int32_t n = 1; script.pending(); n = n % 5 + 1) {
        platform::WindowEvent ev = script.take();
        builtins::armCapture(state);
        if (ev.type == platform::WindowEventType::InputMethodMessage) {
            ime->post(ev.ime);
            while (ime->takeMessage(said.ime)) {
                said.type = ev.type;
                builtins::handleTextInputEvent(state, said);
            }
        } else {
            builtins::handleTextInputEvent(state, ev);
        }
        builtins::refreshSnapshot(state);
        builtins::clauseText(state, n);
        builtins::editSegment(state, n);
        builtins::candidateText(state, n);
        builtins::selectCandidate(state, n);
    }
    return 0;
}
