// The desktop's input method as the window sees it: what it says (the
// composition clause by clause, the candidate list, committed text) arrives
// as ImeMessages inside window events, and what the player asks of it (an
// input mode, a candidate) goes through InputMethod. Texts are UTF-8 here;
// the runtime converts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// How a clause of the composition stands, one value per clause, as programs
// read it per byte.
enum class ImeClauseAttribute : uint8_t {
    Input = 0,                // typed, not converted yet
    TargetConverted = 1,      // the clause being converted, converted
    Converted = 2,            // converted, not the target
    TargetNotConverted = 3,   // the clause being converted, not converted yet
};

enum class ImeMessageKind : uint8_t {
    Composition,     // the composition changed, ended, or text was committed
    OpenCandidates,  // the candidate window opened with `candidates`
};

struct ImeMessage {
    ImeMessageKind kind = ImeMessageKind::Composition;
    // Composition: the clauses in order and one attribute per clause; none
    // when there is no composition (it ended, or text was committed).
    std::vector<std::string> clauses;
    std::vector<ImeClauseAttribute> attributes;
    bool hasResult = false;
    std::string result;  // the committed text when hasResult
    // OpenCandidates: the list, the selected one (0-based), and the page shown.
    std::vector<std::string> candidates;
    uint32_t selection = 0, pageStart = 0, pageSize = 0;
};

// Input modes as programs number them.
enum class ImeMode : int32_t {
    Closed = 0,
    Hiragana = 1,            // full-width native
    Katakana = 2,            // full-width katakana
    HalfWidthKatakana = 3,
    FullWidthAlphanumeric = 4,
    HalfWidthAlphanumeric = 5,
};

// A key as input methods know it: an X keysym ('a' = 0x61, Return =
// 0xFF0D...), the hardware key code when known (0 otherwise), and the
// modifiers held (1 Shift, 4 Control, 8 Alt).
struct ImeKey {
    uint32_t keysym = 0;
    uint32_t keycode = 0;
    uint32_t modifiers = 0;
    bool released = false;
};

class InputMethod {
public:
    virtual ~InputMethod() = default;

    virtual ImeMode mode() const = 0;
    virtual void setMode(ImeMode mode) = 0;
    // Asks for candidate `index` (0-based) of the list last opened; the input
    // method answers later with a composition message. Ignored when no list
    // is open or the index is outside it.
    virtual void selectCandidate(uint32_t index) = 0;
    // A message the input method is to say as its own (a script's, or one the
    // window read from the toolkit); it keeps track of the composition and
    // the candidates from it. The message comes back through takeMessage.
    virtual void post(const ImeMessage& message) = 0;
    // The next message waiting, oldest first; false when none waits.
    virtual bool takeMessage(ImeMessage& message) = 0;
    // A key for the input method while it is open; true when it took the
    // key, whose messages then wait for takeMessage. An input method that
    // reads no keys itself takes none.
    virtual bool processKey(const ImeKey& key) { return false; }
    // The window gained or lost the keyboard focus.
    virtual void setFocus(bool focused) {}
};

// The input method the player keeps itself where it drives none of the
// desktop's: it says what it is given, keeps the mode it is set to, and
// answers a candidate selection by putting the candidate in place of the
// composition's target clause.
std::unique_ptr<InputMethod> createLocalInputMethod();

}  // namespace platform
