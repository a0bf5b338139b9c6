// Reading a recycle-bin entry back the way a restoring program would: the cabinet
// through the real cabextract, the description as an INI file, the work files through
// the result-set stream reader.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Db.h"

namespace testing_support {

// The names that `cabextract -l` lists, in the order stored; fails the test when
// cabextract cannot read the cabinet.
std::vector<std::string> CabinetNames(const std::filesystem::path& cabinet);

// The stored files extracted by cabextract into folder, each read back as a result set.
struct StoredFile {
  std::string Name;
  platform::db::StoredResult Result;
};
std::vector<StoredFile> ExtractResults(const std::filesystem::path& cabinet,
                                       const std::filesystem::path& folder);

// An INI file as written: sections in file order, each with its keys in file order.
struct IniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Keys;
};
std::vector<IniSection> ReadIni(const std::filesystem::path& path);
// The section's value of key; "<missing>" when there is none.
std::string IniValue(const std::vector<IniSection>& ini, const std::string& section,
                     const std::string& key);

// Every cabinet below folder, opened by cabextract: its work files read back as result
// sets, and they are exactly the ones its description (the ".inf" beside it) names under
// "Relations", in that order.
void ExpectEveryEntryReadable(const std::filesystem::path& folder);

// The files in folder whose names end with suffix (".bin", ".dat"), sorted by name.
std::vector<std::filesystem::path> FilesEndingWith(const std::filesystem::path& folder,
                                                   const std::string& suffix);

}  // namespace testing_support
