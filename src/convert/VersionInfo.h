// The version-information texts of a Windows program file.
#pragma once

#include <array>
#include <string>

namespace platform::pe {
class VersionBlock;
}

// Eleven texts read once by the constructor and never changed afterwards; a text stays
// empty when the file gives no value for it. Nothing here throws for what a file holds.
class VerInfo {
 public:
  // Reads the version resource of the file at once. A name that is empty or blank after
  // trimming, or that names no file, gives the program's own version texts instead.
  explicit VerInfo(const std::string& fileName);

  // The text of a field by its index: 0 CompanyName, 1 FileDescription, 3 InternalName,
  // 4 LegalCopyright, 5 LegalTrademarks, 6 OriginalFilename, 7 ProductName,
  // 8 ProductVersion, 9 Comments; 2 and every other index give FileVersion.
  std::string GetValue(int index) const;

  const std::string& CompanyName() const { return fields_[0]; }
  const std::string& FileDescription() const { return fields_[1]; }
  const std::string& FileVersion() const { return fields_[2]; }
  const std::string& InternalName() const { return fields_[3]; }
  const std::string& LegalCopyright() const { return fields_[4]; }
  const std::string& LegalTrademarks() const { return fields_[5]; }
  const std::string& OriginalFilename() const { return fields_[6]; }
  const std::string& ProductName() const { return fields_[7]; }
  const std::string& ProductVersion() const { return fields_[8]; }
  const std::string& Comments() const { return fields_[9]; }
  // " debug", " beta", " private", " special" for the flags set, in that order.
  const std::string& Flags() const { return fields_[10]; }

 private:
  static constexpr int kFieldCount = 11;

  void ReadOwnVersion();
  void ReadFileVersion(const std::string& fileName);
  // The text under keyPrefix + "\" + key in the block; empty when it holds none.
  static std::string QueryString(const platform::pe::VersionBlock& block,
                                 const std::string& keyPrefix, const std::string& key);

  std::array<std::string, kFieldCount> fields_;
};
