// HTML to RTF, as blob fields written through REST get it: any text converts or is
// refused as too large, and the RTF is 7-bit text in balanced groups with CR LF line ends.
// The conversion runs on a thread with a small stack, so that a walk whose stack grows
// with the nesting depth fails here on deep inputs.
#include <stdexcept>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "service/KestrixServer.h"
#include "support/SmallStack.h"

using fuzz_support::Require;

namespace {

// What the unit test of deep nesting gives the conversion; enough under the sanitizers.
constexpr std::size_t kStackBytes = 256 * 1024;

// Braces open and close groups unless a backslash escapes them (as "\{", "\}" and "\\").
bool GroupsBalance(const std::string& rtf) {
  long depth = 0;
  for (std::size_t at = 0; at < rtf.size(); ++at) {
    if (rtf[at] == '\\') {
      ++at;
    } else if (rtf[at] == '{') {
      ++depth;
    } else if (rtf[at] == '}' && --depth < 0) {
      return false;
    }
  }
  return depth == 0;
}

bool IsSevenBit(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// CR and LF come only as the pair CR LF, and the text ends with one.
bool LinesEndWithCrLf(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool pairStarts = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
    if (pairStarts) {
      ++at;
    } else if (text[at] == '\r' || text[at] == '\n') {
      return false;
    }
  }
  return text.ends_with("\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string html(fuzz_support::AsText(data, size));
  std::string rtf;
  try {
    testing_support::RunWithStack(kStackBytes, [&] { rtf = TKestrixServer::HTMLToRTF(html); });
  } catch (const std::length_error&) {
    return 0;  // more text or tags than a conversion may take
  }
  Require(rtf.starts_with("{\\rtf1"), "the RTF opens with its header");
  Require(IsSevenBit(rtf), "the RTF is 7-bit text");
  Require(GroupsBalance(rtf), "the RTF's groups balance");
  Require(LinesEndWithCrLf(rtf), "every RTF line ends with CR LF");
  return 0;
}
