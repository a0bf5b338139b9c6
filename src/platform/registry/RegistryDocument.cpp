#include "platform/registry/RegistryDocument.h"

#include <algorithm>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace platform::registry {

namespace {

constexpr std::string_view kRootKeyLinePrefix = "[HKEY_LOCAL_MACHINE\\";

// The map key of a path: its names in lower case, so that lookups ignore case.
std::string LowerPath(const std::vector<std::string>& names) {
  std::string lowered;
  for (const std::string& name : names) {
    if (!lowered.empty()) lowered += '\\';
    lowered += text::LowerCase(name);
  }
  return lowered;
}

std::string ChildPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + '\\' + name;
}

std::optional<std::size_t> FirstNonBlankLine(const std::vector<TextLine>& lines) {
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (!TrimBlanks(lines[index].Text).empty()) return index;
  }
  return std::nullopt;
}

bool IsComment(std::string_view line) {
  return line.starts_with(';');
}

}  // namespace

RegistryDocument::RegistryDocument(std::string_view fileBytes) : file_(fileBytes) {
  keys_.try_emplace("");
  const std::optional<std::size_t> firstLine = FirstNonBlankLine(file_.Lines());
  if (!firstLine) return;
  const std::optional<FormatVersion> version = ParseFirstLine(file_.Lines()[*firstLine].Text);
  if (!version) {
    throw RegistryError(
        "keine Registrierungsdatei: die erste Zeile muss \"Windows Registry Editor Version "
        "5.00\" oder \"REGEDIT4\" lauten");
  }
  version_ = *version;
  ReadLines(*firstLine + 1);
}

bool RegistryDocument::KeyExists(std::string_view keyPath) const {
  return FindKey(keyPath) != nullptr;
}

const RegistryValue* RegistryDocument::FindValue(std::string_view keyPath,
                                                 std::string_view name) const {
  const Key* key = FindKey(keyPath);
  return key == nullptr ? nullptr : FindValue(*key, name);
}

const RegistryValue* RegistryDocument::FindValue(const Key& key, std::string_view name) {
  const auto value = key.Values.find(text::LowerCase(name));
  return value == key.Values.end() ? nullptr : &value->second;
}

std::vector<std::string> RegistryDocument::SubkeyNames(std::string_view keyPath) const {
  const std::string lowered = LowerPath(SplitKeyPath(keyPath));
  if (!keys_.contains(lowered)) return {};
  // All paths below a key follow it in the map, as they start with its path.
  const std::string prefix = lowered.empty() ? "" : lowered + '\\';
  std::vector<std::string> names;
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);
       ++it) {
    const bool isDirectChild = it->first.size() > prefix.size() &&
                               it->first.find('\\', prefix.size()) == std::string::npos;
    if (isDirectChild) names.push_back(it->second.Name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return text::CompareText(a, b) < 0; });
  return names;
}

std::optional<std::string> RegistryDocument::BytesWithText(std::string_view keyPath,
                                                           std::string_view name,
                                                           std::string_view value) const {
  const std::vector<std::string> path = SplitKeyPath(keyPath);
  const auto found = keys_.find(LowerPath(path));
  if (path.empty() || found == keys_.end()) return std::nullopt;
  const Key& key = found->second;
  TextFile edited = file_;
  const auto existing = key.Values.find(text::LowerCase(name));
  if (existing != key.Values.end()) {
    const RegistryValue& old = existing->second;
    edited.Replace(old.FirstLine, old.LastLine, FormatTextValueLine(old.Name, value, version_));
  } else if (key.LastOwnLine) {
    std::size_t after = *key.LastOwnLine;
    // Hex data that goes on past the file's end would take the new line in as its own.
    if (ContinuesOnNextLine(edited.Lines()[after].Text)) edited.InsertAfter(after++, "");
    edited.InsertAfter(after, FormatTextValueLine(name, value, version_));
  } else {
    // The key exists only as the parent of keys named in the file: it gets a section.
    if (!TrimBlanks(edited.Lines().back().Text).empty()) edited.Append("");
    edited.Append(std::string(kRootKeyLinePrefix) + key.SpelledPath + "]");
    edited.Append(FormatTextValueLine(name, value, version_));
  }
  return edited.Bytes();
}

void RegistryDocument::ReadLines(std::size_t firstLine) {
  const std::vector<TextLine>& lines = file_.Lines();
  Key* currentKey = nullptr;
  for (std::size_t index = firstLine; index < lines.size(); ++index) {
    const std::string_view line = TrimBlanks(lines[index].Text);
    if (line.empty() || IsComment(line)) continue;
    if (const std::optional<KeyLine> keyLine = ParseKeyLine(line)) {
      currentKey = ReadKeyLine(*keyLine, index);
    } else {
      index = ReadValue(index, currentKey);
    }
  }
}

// Reads the value line at `index` (with its continuation lines) into `key`, which is
// null where values belong to no key here; returns the value's last line. Lines of no
// known form are kept in the file but set nothing, as regedit skips them on import.
std::size_t RegistryDocument::ReadValue(std::size_t index, Key* key) {
  const std::vector<TextLine>& lines = file_.Lines();
  std::optional<ValueAssignment> assignment = ParseValueAssignment(TrimBlanks(lines[index].Text));
  if (!assignment) return index;
  std::string data = std::move(assignment->Data);
  std::size_t last = index;
  if (IsHexData(data)) {
    // Whether a line goes on is its own ending's matter: data that ends in "\ \" goes on
    // once, not again for the "\" left after the first one is taken off.
    bool goesOn = ContinuesOnNextLine(data);
    while (goesOn && last + 1 < lines.size()) {
      std::string joined(WithoutContinuation(data));
      const std::string& next = lines[++last].Text;
      joined += next;
      data = std::move(joined);
      goesOn = ContinuesOnNextLine(next);
    }
    // Data continued past the file's last line ends there, as before a blank line, so a
    // line written after it later changes nothing of it.
    if (goesOn) data = std::string(WithoutContinuation(data));
  }
  if (key == nullptr) return last;
  key->LastOwnLine = last;
  std::optional<ValueData> parsed = ParseValueData(data, version_);
  if (!parsed) return last;
  const std::string lowered = text::LowerCase(assignment->Name);
  if (parsed->Deletes) {
    key->Values.erase(lowered);
    return last;
  }
  const auto [value, added] = key->Values.try_emplace(lowered);
  if (added) value->second.Name = assignment->Name;
  value->second.Data = std::move(*parsed);
  value->second.FirstLine = index;
  value->second.LastLine = last;
  return last;
}

// The key that the following value lines set, or null when they set none here.
RegistryDocument::Key* RegistryDocument::ReadKeyLine(const KeyLine& line, std::size_t index) {
  if (!line.UnderLocalMachine) return nullptr;
  if (line.Deletes) {
    DeleteKey(line.Path);
    return nullptr;
  }
  Key& key = EnsureKey(line.Path);
  if (!key.LastOwnLine) key.LastOwnLine = index;
  return &key;
}

RegistryDocument::Key& RegistryDocument::EnsureKey(const std::vector<std::string>& path) {
  Key* key = &keys_.at("");
  std::string lowered;
  for (const std::string& name : path) {
    lowered = ChildPath(lowered, text::LowerCase(name));
    const auto [child, added] = keys_.try_emplace(lowered);
    if (added) {
      child->second.Name = name;
      child->second.SpelledPath = ChildPath(key->SpelledPath, name);
    }
    key = &child->second;
  }
  return *key;
}

void RegistryDocument::DeleteKey(const std::vector<std::string>& path) {
  if (path.empty()) return;  // the root itself cannot be deleted
  const std::string lowered = LowerPath(path);
  const std::string below = lowered + '\\';
  keys_.erase(lowered);
  auto it = keys_.lower_bound(below);
  while (it != keys_.end() && it->first.starts_with(below)) it = keys_.erase(it);
}

const RegistryDocument::Key* RegistryDocument::FindKey(std::string_view keyPath) const {
  const auto found = keys_.find(LowerPath(SplitKeyPath(keyPath)));
  return found == keys_.end() ? nullptr : &found->second;
}

}  // namespace platform::registry
