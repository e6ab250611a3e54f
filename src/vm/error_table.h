// The player's error messages and the four ways of formatting them. Texts are
// Shift-JIS bytes exactly as the player has always shown them.
#pragma once

#include <string>
#include <string_view>

#include "vm/command_table.h"
#include "vm/error_codes.h"
#include "vm/message_boxes.h"

namespace vm {

// Caption of every error box, Shift-JIS.
extern const char errorCaption[];

// Message for a code, Shift-JIS, or null when the code is not in the table.
const char* findErrorMessage(ErrorCode code);

// The formatted texts (Shift-JIS), each cut to its buffer as the reporters do
// (512 bytes plain and named, 1024 command and loader, terminating zero
// included), never inside a double-byte character. The name replaces the
// message's comma; a code missing from the table formats as "KV" and its four
// digits. The loader text ends after its line label when fileNameSjis is null.
std::string formatPlainError(ErrorCode code);
std::string formatCommandError(ErrorCode code, const CommandRow& row);
std::string formatNamedError(ErrorCode code, std::string_view nameSjis);
std::string formatLoaderError(ErrorCode code, const char* fileNameSjis, int line);

// The reporters: format, show one modal box (OK, stop icon), return when closed.
void reportPlainError(MessageBoxes& boxes, ErrorCode code);
void reportCommandError(MessageBoxes& boxes, ErrorCode code, const CommandRow& row);
void reportNamedError(MessageBoxes& boxes, ErrorCode code, std::string_view nameSjis);
void reportLoaderError(MessageBoxes& boxes, ErrorCode code, const char* fileNameSjis, int line);

// A message of the player's own (no code in the table): UTF-8 text shown under
// the error caption, for failures the table has no code for.
void reportPlayerMessage(MessageBoxes& boxes, const std::string& textUtf8);

}  // namespace vm
