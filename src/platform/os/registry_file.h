// The per-user registry: the values programs write under their key, kept in
// one text file that survives restarts and is shared by every running player.
//
// The file is UTF-8, in sections like an INI file:
//
//     [Software\KORIMETA\KVX]
//     "HighScore"="12345"
//
// A section is a key path as written; each value is a quoted name and a quoted
// text, where \\, \" and \xNN stand for a backslash, a quote and one raw
// Shift-JIS byte (used for control bytes and for texts that have no exact
// UTF-8 form). Lines the player does not understand are kept as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME/vindara/registry, or ~/.config/vindara/registry when that
// variable is unset or not an absolute path; empty when no home is known.
std::string registryFilePath();

// Sets value `name` of key `key` to `value` (Shift-JIS bytes as programs give
// them; the key is ASCII), creating the folder, the file and the key when
// missing. Key paths and value names compare without regard to the case of
// single-byte letters, as registry names do; an existing value keeps the
// spelling of its name. Writers in other processes are serialised by a lock
// file and the file is replaced whole, so no writer loses another's value.
// False when the file cannot be written; it is then left as it was.
bool writeRegistryValue(const std::string& path, std::string_view key, std::string_view name, std::string_view value);

// The bytes of a value, or nothing when the file, the key or the value is missing.
std::optional<std::string> readRegistryValue(const std::string& path, std::string_view key, std::string_view name);

}  // namespace platform
