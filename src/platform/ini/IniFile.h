// The INI layer: writing INI files in the Windows profile format, as the Windows profile
// functions (WritePrivateProfileString) write them.
//
// What the system's code may rely on:
// - an existing file is read when the IniFile is made, and its sections, keys and other
//   lines (comments) are kept in their order; a file that exists but cannot be read
//   raises IniError rather than being overwritten;
// - section and key names compare without regard to ASCII case and without the blanks
//   around them; the first section or key of a name is the one that is changed;
// - a file is "[Section]" lines, each followed by one "key=value" line per key; lines end
//   with CR LF; text is 8-bit, UTF-8 on this platform; names and values are read without
//   the blanks around them, as Windows reads them, and blank lines are not kept; a
//   UTF-8 byte-order mark the file began with is written again;
// - no value or name can start a line of its own: each CR, LF or CR LF in it becomes one
//   blank;
// - nothing reaches the disk before UpdateFile, which replaces the file in one step
//   (platform::files::ReplaceFile), so a failed write leaves the old file whole and no
//   other file behind; it does not wait for the disk.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/text/Text.h"

namespace platform::ini {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // Reads the file when it exists (so existing sections and keys are kept), else starts
  // empty. A new file is the readers' (platform::files::Readers), a replaced one keeps its
  // permissions within that.
  explicit IniFile(std::string path, files::Readers readers = files::Readers::AsBefore);

  // Sets the key's value: an existing key keeps its place and gets the new value; a new
  // key goes to the end of its section; a new section goes to the end of the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // The date-time as the regional settings write it (platform::text::DateTimeToStr:
  // short date, blank, long time, the time left out at exactly midnight).
  void WriteDateTime(const std::string& section, const std::string& key,
                     platform::text::TDateTime value);
  // Writes the whole file. Raises IniError "In <path> kann nicht geschrieben werden" when
  // it cannot be written.
  void UpdateFile();

 private:
  // A line within a section: "name=value", or a line without "=" (kept as it was).
  struct Entry {
    std::string Name;
    std::optional<std::string> Value;
  };
  // Lines before the first "[...]" line form a section without a heading.
  struct Section {
    std::string Name;
    bool HasHeading = true;
    std::vector<Entry> Entries;
  };

  void Read();
  Section& SectionNamed(const std::string& name);
  std::string Text() const;

  std::string path_;
  files::Readers readers_;
  bool byteOrderMark_ = false;
  std::vector<Section> sections_;
};

}  // namespace platform::ini
