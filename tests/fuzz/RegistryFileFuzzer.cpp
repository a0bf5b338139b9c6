// The registry file: any file is read or refused as a whole; writing a text value into
// one of its keys gives a file in which that value reads back as written and every
// other key and value reads as before.
//
// Input: the value's name, then its text, each ended by "\" and another character
// (FuzzedDataProvider's strings); the rest is the file. The last byte picks the key.
// Name and text are read as the request pipeline reads parameters, so they are UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryDocument.h"
#include "support/TestFiles.h"

using fuzz_support::Require;
using platform::registry::Access;
using platform::registry::Registry;
using platform::registry::RegistryDocument;
using platform::registry::RegistryError;
using platform::registry::ValueData;

namespace {

// Enough for any file that the fuzzer's input size allows to stay quick.
constexpr std::size_t kMaxKeys = 2000;

struct Folder {
  testing_support::TemporaryFolder folder;
  std::filesystem::path file = folder.Path() / "registry.reg";
  std::filesystem::path next = folder.Path() / "next.reg";
};

// The input file goes in as a new file, as the writer puts its own: an edit in place
// within one clock tick could keep the file's stamp, and the registry would not see it.
const std::filesystem::path& PlaceFile(std::string_view bytes) {
  static const Folder folder;
  testing_support::WriteBytes(folder.next, bytes);
  std::filesystem::rename(folder.next, folder.file);
  return folder.file;
}

void CollectKeys(const RegistryDocument& document, const std::string& path,
                 std::vector<std::string>& keys) {
  for (const std::string& name : document.SubkeyNames(path)) {
    if (keys.size() >= kMaxKeys) return;
    const std::string child = path.empty() ? name : path + "\\" + name;
    keys.push_back(child);
    CollectKeys(document, child, keys);
  }
}

// The names of every value line of the file; other names name no value.
std::set<std::string> ValueNames(std::string_view bytes) {
  std::set<std::string> names;
  const platform::registry::TextFile file(bytes);
  for (const auto& line : file.Lines()) {
    const auto assignment =
        platform::registry::ParseValueAssignment(platform::registry::TrimBlanks(line.Text));
    if (assignment) names.insert(platform::text::LowerCase(assignment->Name));
  }
  return names;
}

std::string Describe(const platform::registry::RegistryValue* value) {
  if (value == nullptr) return "<none>";
  const ValueData& data = value->Data;
  return std::to_string(static_cast<int>(data.Type)) + (data.Deletes ? "-" : "+") +
         std::to_string(data.Dword) + ":" + data.Text;
}

using ValueMap = std::map<std::pair<std::size_t, std::string>, std::string>;

// The keys of a file, and every value that a name of `names` gives in each key (by key
// index and lower-case name).
struct Snapshot {
  std::vector<std::string> Keys;
  ValueMap Values;
};

Snapshot Take(const RegistryDocument& document, const std::set<std::string>& names) {
  Snapshot snapshot;
  CollectKeys(document, "", snapshot.Keys);
  for (std::size_t key = 0; key < snapshot.Keys.size(); ++key) {
    for (const std::string& name : names) {
      snapshot.Values[{key, name}] = Describe(document.FindValue(snapshot.Keys[key], name));
    }
  }
  return snapshot;
}

std::optional<RegistryDocument> Parsed(std::string_view bytes) {
  try {
    return RegistryDocument(bytes);
  } catch (const RegistryError&) {
    return std::nullopt;
  }
}

// Writes the text through the registry's own writer; false when the write was refused,
// which must leave the file as it was.
bool WriteText(const std::filesystem::path& path, const std::string& key, const std::string& name,
               const std::string& value, const std::string& before) {
  Registry writer(Access::All, path);
  Require(writer.OpenKey(key, false), "every listed key opens");
  try {
    writer.WriteString(name, value);
  } catch (const RegistryError&) {
    Require(name.find_first_of("\r\n") != std::string::npos,
            "only a value name with a line break is refused");
    Require(testing_support::ReadBytes(path) == before, "a refused write leaves the file");
    return false;
  }
  return true;
}

void CheckReadBack(const std::filesystem::path& path, const std::string& key,
                   const std::string& name, const std::string& value) {
  Registry reader(Access::Read, path);
  Require(reader.OpenKeyReadOnly(key), "the written key still opens");
  // A text value ends at its first NUL, as the registry's readers have always cut it.
  Require(reader.ReadString(name) == value.substr(0, value.find('\0')),
          "the written text reads back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint8_t keyChoice = input.ConsumeIntegral<std::uint8_t>();
  const std::string name = platform::text::BytesToTextAuto(input.ConsumeRandomLengthString(64));
  const std::string value = platform::text::BytesToTextAuto(input.ConsumeRandomLengthString());
  const std::string before = input.ConsumeRemainingBytesAsString();

  const std::optional<RegistryDocument> old = Parsed(before);
  if (!old) return 0;
  std::set<std::string> names = ValueNames(before);
  const std::string writtenName = platform::text::LowerCase(name);
  names.insert(writtenName);
  Snapshot expected = Take(*old, names);
  if (expected.Keys.empty()) return 0;
  const std::size_t written = keyChoice % expected.Keys.size();
  const std::string& key = expected.Keys[written];

  const std::filesystem::path& path = PlaceFile(before);
  if (!WriteText(path, key, name, value, before)) return 0;
  CheckReadBack(path, key, name, value);

  const std::optional<RegistryDocument> now = Parsed(testing_support::ReadBytes(path));
  Require(now.has_value(), "the written file reads");
  Snapshot actual = Take(*now, names);
  Require(actual.Keys == expected.Keys, "writing a value keeps every key");
  expected.Values.erase({written, writtenName});
  actual.Values.erase({written, writtenName});
  Require(actual.Values == expected.Values, "writing a value keeps every other value");
  return 0;
}
