// Every message box of the player (error reports and S@MSG) goes through here,
// so that headless runs log and answer them instead of blocking.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace vm {

// How boxes are answered and logged. The run's test contract (app/headless.h)
// carries these as part of its settings.
struct MessageBoxRules {
    bool headless = false;      // no box is shown: each is answered at once
    std::string messageBoxLog;  // one JSON line per box appended here; empty: none
    std::vector<int> answers;   // answers for successive boxes
};

struct MessageBoxContent {
    std::string captionSjis;
    std::string textSjis;
    int buttons = 0;  // as a program passes them to S@MSG; error boxes use 0
    int icon = 3;     // as a program passes it to S@MSG; error boxes use 3 (stop)
    bool systemModal = false;
};

class MessageBoxes {
public:
    // `window` may be null: no box can be shown, so boxes are answered as in
    // headless runs. The VINDARA_MSGBOX_LOG file is opened here, once: a
    // program that has used up the process's file descriptors still has its
    // boxes logged.
    MessageBoxes(const MessageBoxRules& rules, platform::Window* window);
    ~MessageBoxes();
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;
    void setWindow(platform::Window* window) { window_ = window; }

    // Shows the box, or answers it when headless or without a window: the next
    // VINDARA_MSGBOX_ANSWERS value when it is a button of this box, else the
    // first button (an unusable value still uses up its place in the list).
    // Logs one JSON line when VINDARA_MSGBOX_LOG is set; a box answered
    // without a log is written to standard error. Returns the button id.
    int show(const MessageBoxContent& box);

private:
    const MessageBoxRules& config_;  // the run's, outliving the boxes
    platform::Window* window_;
    size_t nextAnswer_ = 0;
    std::FILE* log_ = nullptr;
};

// The first button of a button set: the answer when nothing else decides.
// Button sets outside 0..5 are OK alone, as S@MSG treats them.
int firstButton(int buttons);

// True when button identifier `id` (1..7) is on a box of button set `buttons`.
bool hasButton(int buttons, int id);

}  // namespace vm
