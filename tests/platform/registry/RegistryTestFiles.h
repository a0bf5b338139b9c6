// Registry files for the tests: a fresh folder per test, file text in each form the
// registry reads (encoded by the text layer, not by the code under test), and raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::registry::test_files {

struct FileForm {
  std::string Name;  // for test names
  std::string Mark;  // byte-order mark
  std::string Charset;
  std::string LineEnding;
};

inline const FileForm kUtf16Crlf{"Utf16LeCrlf", "\xFF\xFE", "UTF-16LE", "\r\n"};
inline const FileForm kUtf8Crlf{"Utf8Crlf", "", "UTF-8", "\r\n"};
inline const FileForm kUtf8Lf{"Utf8Lf", "", "UTF-8", "\n"};
inline const FileForm kUtf8MarkLf{"Utf8WithMarkLf", "\xEF\xBB\xBF", "UTF-8", "\n"};

inline const FileForm kAllFileForms[] = {kUtf16Crlf, kUtf8Crlf, kUtf8Lf, kUtf8MarkLf};

inline void PrintTo(const FileForm& form, std::ostream* out) {
  *out << form.Name;
}

inline std::string FormName(const ::testing::TestParamInfo<FileForm>& info) {
  return info.param.Name;
}

// `text` written with "\n" line breaks, as a file of the given form.
inline std::string FileBytes(std::string_view text, const FileForm& form) {
  const std::string lines = text::ReplaceAll(text, "\n", form.LineEnding);
  return form.Mark + text::TextToBytes(lines, form.Charset);
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::set<std::string> FileNamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A folder of its own for one test, removed with everything in it afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace platform::registry::test_files
