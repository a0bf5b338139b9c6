// Registry files for the tests: file text in each form the registry reads, encoded by
// the text layer, not by the code under test.
#pragma once

#include <ostream>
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

// `text` written with "\n" line breaks, as a file of the given form.
inline std::string FileBytes(std::string_view text, const FileForm& form) {
  const std::string lines = text::ReplaceAll(text, "\n", form.LineEnding);
  return form.Mark + text::TextToBytes(lines, form.Charset);
}

}  // namespace platform::registry::test_files
