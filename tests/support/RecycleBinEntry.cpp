#include "support/RecycleBinEntry.h"

#include "support/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

CommandResult Run(const std::string& command) {
  return RunCommand(command + " 2>&1");
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> CabinetNames(const fs::path& cabinet) {
  const CommandResult listing = Run("cabextract -l " + ShellQuoted(cabinet.string()));
  EXPECT_EQ(listing.Status, 0) << listing.Output;
  // Rows read "  size | date time | name" below a line of dashes.
  std::vector<std::string> names;
  std::istringstream lines(listing.Output);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    line = WithoutLineEnd(line);
    if (line.rfind("-----", 0) == 0) {
      inTable = true;
      continue;
    }
    const std::size_t bar = line.rfind(" | ");
    if (!inTable || bar == std::string::npos) continue;
    names.push_back(line.substr(bar + 3));
  }
  return names;
}

std::vector<StoredFile> ExtractResults(const fs::path& cabinet, const fs::path& folder) {
  fs::create_directories(folder);
  const CommandResult extraction =
      Run("cabextract -q -d " + ShellQuoted(folder.string()) + " " + ShellQuoted(cabinet.string()));
  EXPECT_EQ(extraction.Status, 0) << extraction.Output;
  std::vector<StoredFile> files;
  for (const std::string& name : CabinetNames(cabinet)) {
    std::ifstream stream(folder / name, std::ios::binary);
    EXPECT_TRUE(stream) << name;
    files.push_back({name, platform::db::LoadResultStream(stream)});
  }
  return files;
}

std::vector<IniSection> ReadIni(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::vector<IniSection> sections;
  for (std::string line; std::getline(file, line);) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
    line = WithoutLineEnd(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    EXPECT_FALSE(sections.empty() || equals == std::string::npos) << line;
    if (sections.empty() || equals == std::string::npos) continue;
    sections.back().Keys.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return sections;
}

std::string IniValue(const std::vector<IniSection>& ini, const std::string& section,
                     const std::string& key) {
  for (const IniSection& candidate : ini) {
    if (candidate.Name != section) continue;
    for (const auto& [name, value] : candidate.Keys) {
      if (name == key) return value;
    }
  }
  return "<missing>";
}

void ExpectEveryEntryReadable(const fs::path& folder) {
  if (!fs::is_directory(folder)) return;
  std::vector<fs::path> cabinets;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".bin") cabinets.push_back(entry.path());
  }
  for (const fs::path& cabinet : cabinets) {
    SCOPED_TRACE(cabinet.string());
    const fs::path scratch = fs::temp_directory_path() / ("extracted-" + cabinet.stem().string());
    std::vector<std::string> stored;
    for (const StoredFile& file : ExtractResults(cabinet, scratch)) stored.push_back(file.Name);
    fs::remove_all(scratch);
    fs::path description = cabinet;
    description.replace_extension(".inf");
    std::vector<std::string> named;
    for (const IniSection& section : ReadIni(description)) {
      if (section.Name != "Relations") continue;
      for (const auto& key : section.Keys) named.push_back(key.second);
    }
    EXPECT_EQ(stored, named);
  }
}

std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace testing_support
