#include "platform/registry/Registry.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/registry/RegistryDocument.h"
#include "platform/registry/RegistryFile.h"

namespace platform::registry {

namespace {

constexpr const char* kRegistryPathVariable = "KESTRIX_REGISTRY";
constexpr const char* kDefaultRegistryPath = "/etc/kestrix/registry.reg";

std::shared_ptr<const RegistryDocument> ParseRegistryFile(const std::string& path,
                                                          std::string_view bytes) {
  try {
    return std::make_shared<const RegistryDocument>(bytes);
  } catch (const RegistryError& error) {
    throw RegistryError("'" + path + "': " + error.what());
  }
}

// The parsed state of every registry file in use, shared by all registry objects of the
// process, so that a file is parsed again only once it changed.
class DocumentCache {
 public:
  std::shared_ptr<const RegistryDocument> Current(const std::string& path) {
    const FileStamp stamp = StampOf(path);
    const std::lock_guard lock(mutex_);
    const auto cached = entries_.find(path);
    if (cached != entries_.end() && cached->second.Stamp == stamp) return cached->second.Document;
    const FileContents contents = ReadWholeFile(path);
    std::shared_ptr<const RegistryDocument> document = ParseRegistryFile(path, contents.Bytes);
    entries_[path] = {contents.Stamp, document};
    return document;
  }

 private:
  struct Entry {
    FileStamp Stamp;
    std::shared_ptr<const RegistryDocument> Document;
  };

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

DocumentCache& Documents() {
  static DocumentCache cache;
  return cache;
}

// Writers take turns, so that no write works from a file another write is replacing.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string NormalizedKeyPath(const std::string& key) {
  std::string path;
  for (const std::string& name : SplitKeyPath(key)) {
    if (!path.empty()) path += '\\';
    path += name;
  }
  return path;
}

bool IsText(ValueType type) {
  return type == ValueType::String || type == ValueType::ExpandString;
}

[[noreturn]] void RaiseInvalidDataType(const std::string& name) {
  throw RegistryError("Ungültiger Datentyp für '" + name + "'");
}

[[noreturn]] void RaiseWriteFailed(const std::string& name, std::string_view reason = {}) {
  std::string message = "Fehler beim Setzen der Daten für '" + name + "'";
  if (!reason.empty()) message += ": " + std::string(reason);
  throw RegistryError(message);
}

const RegistryValue* FindValue(const RegistryKey* key, const std::string& name) {
  return key == nullptr ? nullptr : RegistryDocument::FindValue(*key, name);
}

}  // namespace

std::string RegistryFilePath() {
  const char* path = std::getenv(kRegistryPathVariable);
  return path != nullptr && *path != '\0' ? path : kDefaultRegistryPath;
}

Registry::Registry(Access access, std::string filePath)
    : access_(access), filePath_(std::move(filePath)) {}

Registry::~Registry() = default;

bool Registry::OpenKeyReadOnly(const std::string& key) {
  return OpenExistingKey(key, false);
}

// Keys are never created, whatever the caller allows.
bool Registry::OpenKey(const std::string& key, bool /*canCreate*/) {
  return OpenExistingKey(key, access_ == Access::All);
}

// A key that does not open leaves the key open before as it was.
bool Registry::OpenExistingKey(const std::string& key, bool writable) {
  std::shared_ptr<const RegistryDocument> document = Documents().Current(filePath_);
  std::string path = NormalizedKeyPath(key);
  const RegistryKey* found = document->FindKey(path);
  if (found == nullptr) return false;
  currentKey_ = std::move(path);
  writable_ = writable;
  document_ = std::move(document);
  key_ = found;
  return true;
}

void Registry::CloseKey() {
  currentKey_.clear();
  writable_ = false;
  key_ = nullptr;
  document_.reset();
}

bool Registry::KeyExists(const std::string& key) {
  return Documents().Current(filePath_)->KeyExists(NormalizedKeyPath(key));
}

bool Registry::ValueExists(const std::string& name) const {
  return FindValue(key_, name) != nullptr;
}

std::string Registry::ReadString(const std::string& name) const {
  const RegistryValue* value = FindValue(key_, name);
  if (value == nullptr) return "";
  if (!IsText(value->Data.Type)) RaiseInvalidDataType(name);
  return value->Data.Text;
}

int Registry::ReadInteger(const std::string& name) const {
  const RegistryValue* value = FindValue(key_, name);
  if (value == nullptr || value->Data.Type != ValueType::Dword) RaiseInvalidDataType(name);
  return static_cast<int>(value->Data.Dword);
}

std::vector<std::string> Registry::GetKeyNames() const {
  return document_ == nullptr ? std::vector<std::string>{} : document_->SubkeyNames(currentKey_);
}

// Works from the file as it is now, not as the key saw it when it opened, so that
// changes made since then by others are kept.
void Registry::WriteString(const std::string& name, const std::string& value) {
  if (document_ == nullptr || !writable_ || currentKey_.empty()) RaiseWriteFailed(name);
  const std::lock_guard lock(WriteMutex());
  std::optional<std::string> bytes;
  try {
    const auto current = ParseRegistryFile(filePath_, ReadWholeFile(filePath_).Bytes);
    bytes = current->BytesWithText(currentKey_, name, value);
    if (bytes) ReplaceFile(filePath_, *bytes);
  } catch (const RegistryError& error) {
    RaiseWriteFailed(name, error.what());
  }
  if (!bytes) RaiseWriteFailed(name, "der Schlüssel '" + currentKey_ + "' existiert nicht mehr");
  document_ = std::make_shared<const RegistryDocument>(*bytes);
  key_ = document_->FindKey(currentKey_);
}

}  // namespace platform::registry
