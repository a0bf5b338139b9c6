// The MIME layer: reading the parts of a multipart body as a MIME part decoder does.
//
// What the system's code may rely on:
// - the decoder reads from a byte source it does not own (which must outlive it), from
//   its start; lines end at LF, a CR just before the LF is dropped;
// - ReadHeader reads one header block up to and including its first empty line: a line
//   that starts with a blank or a tab continues the previous header (its leading blanks
//   and tabs removed, appended after one blank); any other line is "name: value"
//   (blanks around the colon do not count); header lines are read as UTF-8, every byte
//   that is no UTF-8 becoming U+FFFD; a block keeps its first 64 KiB of header lines and
//   passes over the rest;
// - Filename is the "filename" parameter of the last block's Content-Disposition or,
//   when that is missing or empty, the "name" parameter of its Content-Type (header and
//   parameter names without regard to case; quotes removed; RFC 2047 encoded words
//   decoded through their charset); of that only the part after the last "/" or "\"
//   remains, and each \ / : * ? " < > | in it becomes "_".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::mime {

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
