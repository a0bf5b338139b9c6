// RFC 2047 encoded words, shared by the MIME layer's own files; not part of its contract.
#pragma once

#include <string>
#include <string_view>

namespace platform::mime::encoded_words {

// The text with every "=?charset?B?...?=" and "=?charset?Q?...?=" word decoded through
// its charset into UTF-8. White space between two encoded words is dropped (RFC 2047
// section 6.2); a word that does not decode stays as it is.
std::string Decode(std::string_view text);

}  // namespace platform::mime::encoded_words
