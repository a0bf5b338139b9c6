#include "platform/ini/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files/Files.h"

namespace platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
// Trimmed around names and values; other control characters are text.
constexpr std::string_view kBlanks = " \t\v\f";

// ---- text ------------------------------------------------------------------------------

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAsciiText(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, AsciiLower, AsciiLower);
}

// Each CR, LF or CR LF as one blank, since a line break would end the line early.
std::string OnOneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

// The lines of the text, whatever ends them (CR LF, LF or CR).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

// ---- the file on disk ----------------------------------------------------------------

// The whole file, or nullopt and the failure's errno.
std::optional<std::string> ReadBytes(const std::string& path, int& error) {
  const files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  error = files::ReadToEnd(fd.Get(), bytes);
  if (error != 0) return std::nullopt;
  return bytes;
}

}  // namespace

// ---- the profile ------------------------------------------------------------------------

IniFile::IniFile(std::string path, files::Readers readers)
    : path_(std::move(path)), readers_(readers) {
  Read();
}

void IniFile::Read() {
  int error = 0;
  const std::optional<std::string> bytes = ReadBytes(path_, error);
  if (!bytes) {
    if (error == ENOENT || error == ENOTDIR) return;
    throw IniError("Aus " + path_ + " kann nicht gelesen werden");
  }
  std::string_view text = *bytes;
  byteOrderMark_ = text.starts_with(kByteOrderMark);
  if (byteOrderMark_) text.remove_prefix(kByteOrderMark.size());

  for (const std::string_view rawLine : Lines(text)) {
    const std::string_view line = TrimBlanks(rawLine);
    if (line.empty()) continue;
    const std::size_t close = line.find(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      sections_.push_back({.Name = std::string(TrimBlanks(line.substr(1, close - 1))),
                           .HasHeading = true,
                           .Entries = {}});
      continue;
    }
    if (sections_.empty()) sections_.push_back({.Name = {}, .HasHeading = false, .Entries = {}});
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      sections_.back().Entries.push_back({.Name = std::string(line), .Value = std::nullopt});
    } else {
      sections_.back().Entries.push_back(
          {.Name = std::string(TrimBlanks(line.substr(0, equals))),
           .Value = std::string(TrimBlanks(line.substr(equals + 1)))});
    }
  }
}

IniFile::Section& IniFile::SectionNamed(const std::string& name) {
  const auto found = std::ranges::find_if(sections_, [&](const Section& section) {
    return section.HasHeading && SameAsciiText(section.Name, name);
  });
  if (found != sections_.end()) return *found;
  return sections_.emplace_back(Section{.Name = name, .HasHeading = true, .Entries = {}});
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  const std::string name(TrimBlanks(OnOneLine(key)));
  std::vector<Entry>& entries = SectionNamed(std::string(TrimBlanks(OnOneLine(section)))).Entries;
  const auto found = std::ranges::find_if(
      entries, [&](const Entry& entry) { return SameAsciiText(entry.Name, name); });
  if (found != entries.end()) {
    found->Value = OnOneLine(value);
  } else {
    entries.push_back({.Name = name, .Value = OnOneLine(value)});
  }
}

void IniFile::WriteDateTime(const std::string& section, const std::string& key,
                            platform::text::TDateTime value) {
  WriteString(section, key, platform::text::DateTimeToStr(value));
}

std::string IniFile::Text() const {
  std::string text(byteOrderMark_ ? kByteOrderMark : "");
  for (const Section& section : sections_) {
    if (section.HasHeading) text.append("[").append(section.Name).append("]").append(kLineEnd);
    for (const Entry& entry : section.Entries) {
      text += entry.Name;
      if (entry.Value) text.append("=").append(*entry.Value);
      text += kLineEnd;
    }
  }
  return text;
}

void IniFile::UpdateFile() {
  try {
    files::ReplaceFile(path_, Text(), files::Durability::Cached, readers_);
  } catch (const files::FileError&) {
    throw IniError("In " + path_ + " kann nicht geschrieben werden");
  }
}

}  // namespace platform::ini
