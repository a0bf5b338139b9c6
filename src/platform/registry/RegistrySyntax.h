// The line forms of the .reg format: the first line, key lines, value lines and the
// data forms of a value ("text", dword:, hex:, hex(n):, and "-" that deletes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// "Windows Registry Editor Version 5.00" keeps text in hex values as UTF-16LE,
// "REGEDIT4" as 8-bit text.
enum class FormatVersion { Version5, Regedit4 };

std::optional<FormatVersion> ParseFirstLine(std::string_view line);

// `text` without the blanks and control characters that the format ignores around a line.
std::string_view TrimBlanks(std::string_view text);

// A key path's names, "\" separating them; empty names (doubled, leading or trailing
// separators) dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

struct KeyLine {
  bool Deletes = false;            // "[-HKEY_...]"
  bool UnderLocalMachine = false;  // the root is HKEY_LOCAL_MACHINE
  std::vector<std::string> Path;   // the names below the root
};

// The key line in `line` (already trimmed), nullopt when it is none. A line that opens
// with "[" but does not close names no key under HKEY_LOCAL_MACHINE.
std::optional<KeyLine> ParseKeyLine(std::string_view line);

// A value line split at its "=": the name (empty for the default value "@") and the
// data text after it.
struct ValueAssignment {
  std::string Name;
  std::string Data;
};

std::optional<ValueAssignment> ParseValueAssignment(std::string_view line);
// Hex data may go on over further lines, each but the last ending with "\".
bool IsHexData(std::string_view data);
bool ContinuesOnNextLine(std::string_view dataLine);
// `data` without its trailing "\" and blanks, ready to be joined with the next line.
std::string_view WithoutContinuation(std::string_view data);

enum class ValueType { String, ExpandString, Dword, MultiString, Binary, Other };

struct ValueData {
  bool Deletes = false;  // "-": the value is removed
  ValueType Type = ValueType::Other;
  std::string Text;         // String and ExpandString
  std::uint32_t Dword = 0;  // Dword
};

// The data of a value line (continuations joined), nullopt when it does not read.
std::optional<ValueData> ParseValueData(std::string_view data, FormatVersion version);

// The value line that sets `name` to the text `value`.
std::string FormatTextValueLine(std::string_view name, std::string_view value,
                                FormatVersion version);

}  // namespace platform::registry
