// One state of the registry file: the keys and values under HKEY_LOCAL_MACHINE that
// importing the file into an empty registry would give, together with the file's lines,
// so that setting a value can rewrite the one line concerned and keep all others.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/RegistryLines.h"
#include "platform/registry/RegistrySyntax.h"

namespace platform::registry {

struct RegistryValue {
  std::string Name;  // as the file spells it; empty for the default value
  ValueData Data;
  std::size_t FirstLine = 0;  // the lines that set it (hex data may go on over several)
  std::size_t LastLine = 0;
};

struct RegistryKey {
  std::string SpelledPath;                      // as first spelled in the file
  std::string Name;                             // the last name of SpelledPath
  std::map<std::string, RegistryValue> Values;  // by lower-case name
  std::optional<std::size_t> LastOwnLine;       // its section's key line or last value line
};

class RegistryDocument {
 public:
  // Raises RegistryError when the bytes are not a registry file; no bytes at all are
  // an empty registry.
  explicit RegistryDocument(std::string_view fileBytes);

  using Key = RegistryKey;

  // Key paths are below HKEY_LOCAL_MACHINE, "\"-separated; the empty path is the root.
  bool KeyExists(std::string_view keyPath) const;
  // The key, found once for all the values read from it; it lasts as long as the document.
  const Key* FindKey(std::string_view keyPath) const;
  const RegistryValue* FindValue(std::string_view keyPath, std::string_view name) const;
  static const RegistryValue* FindValue(const Key& key, std::string_view name);
  std::vector<std::string> SubkeyNames(std::string_view keyPath) const;

  // The file's bytes after setting the text value `name` of the key, every other line
  // kept as it is; nullopt when the key does not exist or is the root.
  std::optional<std::string> BytesWithText(std::string_view keyPath, std::string_view name,
                                           std::string_view value) const;

 private:
  void ReadLines(std::size_t firstLine);
  std::size_t ReadValue(std::size_t index, Key* key);
  Key* ReadKeyLine(const KeyLine& line, std::size_t index);
  Key& EnsureKey(const std::vector<std::string>& path);
  void DeleteKey(const std::vector<std::string>& path);

  TextFile file_;
  FormatVersion version_ = FormatVersion::Version5;
  std::map<std::string, Key> keys_;  // by lower-case path; "" is the root
};

}  // namespace platform::registry
