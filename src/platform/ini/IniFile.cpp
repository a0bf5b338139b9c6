#include "platform/ini/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

namespace platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
// Trimmed around names and values; other control characters are text.
constexpr std::string_view kBlanks = " \t\v\f";
constexpr int kTemporaryNameAttempts = 100;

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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // A failed close may mean the bytes never reached the disk.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// The whole file, or nullopt and the failure's errno.
std::optional<std::string> ReadBytes(const std::string& path, int& error) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error = errno;
      return std::nullopt;
    }
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A new file next to the target, gone again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      path_ = target.parent_path() /
              ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
               std::to_string(counter++) + ".tmp");
      // open, not mkstemp, so that the umask gives a new file its usual permissions.
      fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (fd_.Get() >= 0 || errno != EEXIST) break;
    }
    created_ = fd_.Get() >= 0;
  }
  ~TemporaryFile() {
    if (created_ && !renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // The bytes on disk under the target's name, with the permissions the old file had.
  bool ReplaceTarget(const std::filesystem::path& target, std::string_view bytes) {
    if (!created_) return false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd_.Get(), old.st_mode & 07777) != 0) {
      return false;
    }
    if (!WriteAll(fd_.Get(), bytes) || ::fsync(fd_.Get()) != 0 || !fd_.Close()) return false;
    renamed_ = ::rename(path_.c_str(), target.c_str()) == 0;
    return renamed_;
  }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_{-1};
  bool created_ = false;
  bool renamed_ = false;
};

// A link keeps pointing where it did; its target is what gets replaced.
std::filesystem::path ReplacementTarget(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path) : target;
}

// The rename lasts over a crash only once the folder is on disk too.
void SyncFolder(const std::filesystem::path& folder) {
  const FileDescriptor fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

// ---- the profile ------------------------------------------------------------------------

IniFile::IniFile(std::string path) : path_(std::move(path)) {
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
  const std::filesystem::path target = ReplacementTarget(path_);
  TemporaryFile replacement(target);
  if (!replacement.ReplaceTarget(target, Text())) {
    throw IniError("In " + path_ + " kann nicht geschrieben werden");
  }
  SyncFolder(target.parent_path());
}

}  // namespace platform::ini
