#include "vm/message_boxes.h"

#include <cstdio>

#include "platform/os/text_codec.h"

namespace vm {

namespace {

// Button sets as programs number them; anything else is treated as OK.
platform::MessageBoxButtons buttonsFor(int buttons)
{
    if (buttons < 0 || buttons > 5)
        return platform::MessageBoxButtons::Ok;
    return static_cast<platform::MessageBoxButtons>(buttons);
}

// 0 exclamation, 1 information, 2 question; 3 and every other value the stop sign.
platform::MessageBoxIcon iconFor(int icon)
{
    if (icon < 0 || icon > 3)
        return platform::MessageBoxIcon::Stop;
    return static_cast<platform::MessageBoxIcon>(icon);
}

void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// One line per box, flushed at once so that a run that crashes later still
// leaves every box it showed in the log.
void logBox(std::FILE* file, const MessageBoxContent& box, int answer)
{
    std::string line = "{\"caption\":";
    appendJsonString(line, platform::sjisToUtf8(box.captionSjis));
    line += ",\"text\":";
    appendJsonString(line, platform::sjisToUtf8(box.textSjis));
    line += ",\"buttons\":" + std::to_string(box.buttons);
    line += ",\"icon\":" + std::to_string(box.icon);
    line += ",\"answer\":" + std::to_string(answer);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
}

}  // namespace

MessageBoxes::MessageBoxes(const MessageBoxRules& config, platform::Window* window) : config_(config), window_(window)
{
    if (config_.messageBoxLog.empty())
        return;
    // Appending, and closed on exec: programs the player starts do not inherit it.
    log_ = std::fopen(config_.messageBoxLog.c_str(), "ae");
    if (log_ == nullptr)
        std::fprintf(stderr, "vindara: cannot append to the message box log %s\n", config_.messageBoxLog.c_str());
}

MessageBoxes::~MessageBoxes()
{
    if (log_ != nullptr)
        std::fclose(log_);
}

int firstButton(int buttons)
{
    switch (buttonsFor(buttons)) {
    case platform::MessageBoxButtons::Ok: return platform::idOk;
    case platform::MessageBoxButtons::AbortRetryIgnore: return platform::idAbort;
    case platform::MessageBoxButtons::OkCancel: return platform::idOk;
    case platform::MessageBoxButtons::RetryCancel: return platform::idRetry;
    case platform::MessageBoxButtons::YesNo: return platform::idYes;
    case platform::MessageBoxButtons::YesNoCancel: return platform::idYes;
    }
    return platform::idOk;
}

bool hasButton(int buttons, int id)
{
    switch (buttonsFor(buttons)) {
    case platform::MessageBoxButtons::Ok: return id == platform::idOk;
    case platform::MessageBoxButtons::AbortRetryIgnore:
        return id == platform::idAbort || id == platform::idRetry || id == platform::idIgnore;
    case platform::MessageBoxButtons::OkCancel: return id == platform::idOk || id == platform::idCancel;
    case platform::MessageBoxButtons::RetryCancel: return id == platform::idRetry || id == platform::idCancel;
    case platform::MessageBoxButtons::YesNo: return id == platform::idYes || id == platform::idNo;
    case platform::MessageBoxButtons::YesNoCancel:
        return id == platform::idYes || id == platform::idNo || id == platform::idCancel;
    }
    return false;
}

int MessageBoxes::show(const MessageBoxContent& box)
{
    int answer;
    if (config_.headless || window_ == nullptr) {
        answer = firstButton(box.buttons);
        // Each box takes its place in the answer list even when the value
        // does not fit it, so later answers stay with the boxes they were
        // written for.
        if (nextAnswer_ < config_.answers.size()) {
            int scripted = config_.answers[nextAnswer_++];
            if (hasButton(box.buttons, scripted))
                answer = scripted;
        }
        // Nobody sees a headless box: without a log to keep it, its text goes
        // to standard error, so that a run that fails says why.
        if (log_ == nullptr)
            std::fprintf(stderr, "vindara: [%s] %s\n", platform::sjisToUtf8(box.captionSjis).c_str(),
                         platform::sjisToUtf8(box.textSjis).c_str());
    } else {
        platform::MessageBoxRequest request;
        request.caption = platform::sjisToUtf8(box.captionSjis);
        request.text = platform::sjisToUtf8(box.textSjis);
        request.buttons = buttonsFor(box.buttons);
        request.icon = iconFor(box.icon);
        request.systemModal = box.systemModal;
        answer = window_->showMessageBox(request);
    }
    if (log_ != nullptr)
        logBox(log_, box, answer);
    return answer;
}

}  // namespace vm
