// The registry layer: keys and values of HKEY_LOCAL_MACHINE kept in a registry file in
// the Windows .reg export format ("Windows Registry Editor Version 5.00" or "REGEDIT4";
// UTF-16LE with byte-order mark or UTF-8).
//
// What the system's code may rely on:
// - the file is named by KESTRIX_REGISTRY (default /etc/kestrix/registry.reg) and is
//   read afresh whenever it changed; a missing file is an empty registry;
// - key and value names compare without regard to case; a key's parents exist
//   implicitly; subkeys are listed alphabetically without regard to case;
// - a missing text value reads as empty text; ReadInteger raises RegistryError for a
//   missing value or one that is not a dword;
// - WriteString rewrites the file atomically (temporary file and rename) under a lock,
//   keeping every other line and the file's encoding. Keys are never created.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::registry {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The registry file's path: KESTRIX_REGISTRY, else /etc/kestrix/registry.reg.
std::string RegistryFilePath();

class RegistryDocument;  // one parsed state of the file
struct RegistryKey;      // a key of one parsed state

enum class Access { Read, All };

// A view on one open key under HKEY_LOCAL_MACHINE, like the classic registry object.
class Registry {
 public:
  explicit Registry(Access access = Access::All, std::string filePath = RegistryFilePath());
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens an existing key (path below HKEY_LOCAL_MACHINE, "\"-separated); never creates.
  bool OpenKeyReadOnly(const std::string& key);
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey();
  bool KeyExists(const std::string& key);

  bool ValueExists(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  int ReadInteger(const std::string& name) const;
  // Names of the open key's direct subkeys, alphabetically without regard to case.
  std::vector<std::string> GetKeyNames() const;
  // Sets a text value of the open key (which must be open with Access::All).
  void WriteString(const std::string& name, const std::string& value);

 private:
  bool OpenExistingKey(const std::string& key, bool writable);

  Access access_;
  std::string filePath_;
  std::string currentKey_;  // the open key's path; empty for the root or while none is open
  bool writable_ = false;   // the open key was opened for writing
  // The file as it was when the open key was opened; null while no key is open.
  std::shared_ptr<const RegistryDocument> document_;
  // The open key in document_, so that reading a value need not look the key up again.
  const RegistryKey* key_ = nullptr;
};

}  // namespace platform::registry
