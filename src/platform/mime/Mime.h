// The MIME layer: reading the parts of a multipart body as a MIME part decoder does.
//
// What the system's code may rely on:
// - the decoder reads from a byte source it does not own (which must outlive it), from
//   its start; lines end at LF, a CR just before the LF is dropped;
// - ReadHeader reads one header block up to and including its first empty line: a line
//   that starts with a blank or a tab continues the previous header (its leading blanks
//   and tabs removed, appended after one blank); any other line is "name: value"
//   (blanks around the colon do not count); header lines are read as UTF-8, every byte
//   that is no UTF-8 becoming U+FFFD; a block keeps its first MaxKeptHeaderBytes of
//   header lines and passes over the rest, but never the lines of the two headers that
//   name a file (Content-Disposition, Content-Type): when those hold more than
//   MaxFileNamingHeaderBytes, ReadHeader raises MimeError before it decodes the line
//   that goes beyond;
// - Filename is the "filename" parameter of the last block's Content-Disposition or,
//   when that is missing or empty, the "name" parameter of its Content-Type (header and
//   parameter names without regard to case; quotes removed; RFC 2047 encoded words
//   decoded through their charset); of that only the part after the last "/" or "\"
//   remains, and each \ / : * ? " < > | in it becomes "_".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::mime {

class MimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one header block may cost, whatever the body holds. A real part header is a few
// hundred bytes and a file name at most a few hundred characters, even sent twice and
// encoded; 64 KiB, as much as a whole request head may hold, leaves room a hundred times
// over. Each kept byte becomes at most three in the header list (U+FFFD), the file name
// decoded from it at most twelve (TSCII, the widest charset iconv knows), so a block
// costs the decoder about a megabyte at most, not a multiple of a body of 64 MiB.
struct Limits {
  // The Content-Disposition and Content-Type lines of one block together, continuations
  // included; beyond it the upload is refused.
  static constexpr std::size_t MaxFileNamingHeaderBytes = 64 * 1024;
  // The other lines of a block that are kept, each also counted with the list entry that
  // holds it; beyond it they are passed over, since a form field's value lines are read as
  // a block too and may be of any size.
  static constexpr std::size_t MaxKeptHeaderBytes = 64 * 1024;
};

class MessageDecoderMIME {
 public:
  void SetSource(std::string_view source);
  std::size_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= source_.size(); }
  // The rest of the source from the position on.
  std::string_view Remaining() const { return source_.substr(position_); }
  void Skip(std::size_t count);

  // The next line's bytes, without its line end.
  std::string_view ReadLine();
  // Empties the header list and reads the next header block; false when the block held
  // no text other than blanks.
  bool ReadHeader();
  // "Name: value" lines of the last block, continuations joined.
  const text::StringList& Headers() const { return headers_; }
  std::string Filename() const;

 private:
  std::string_view source_;
  std::size_t position_ = 0;
  text::StringList headers_;
};

}  // namespace platform::mime
